package velnory.windowprobe;

import java.awt.Rectangle;
import java.awt.Robot;
import java.awt.image.BufferedImage;
import java.io.File;
import javax.imageio.ImageIO;

/**
 * A screenshot for the window tests, taken as a person's eye would: the
 * pixels on the X display, not the host's own state.
 *
 * <pre>
 *   java -cp window-probe.jar velnory.windowprobe.WindowProbe X Y WIDTH HEIGHT RRGGBB [PNG]
 * </pre>
 * prints how many pixels of the rectangle have exactly the colour RRGGBB, and
 * with PNG writes the rectangle there too.
 */
public final class WindowProbe {
    private WindowProbe() {}

    public static void main(String[] args) throws Exception {
        Rectangle r = new Rectangle(Integer.parseInt(args[0]), Integer.parseInt(args[1]), Integer.parseInt(args[2]),
            Integer.parseInt(args[3]));
        int colour = Integer.parseInt(args[4], 16);
        BufferedImage shot = new Robot().createScreenCapture(r);
        int count = 0;
        for (int y = 0; y < shot.getHeight(); y++)
            for (int x = 0; x < shot.getWidth(); x++)
                if ((shot.getRGB(x, y) & 0xffffff) == colour) count++;
        if (args.length > 5 && !ImageIO.write(shot, "png", new File(args[5])))
            throw new IllegalStateException("no PNG writer");
        System.out.println(count);
    }
}

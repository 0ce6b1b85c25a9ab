package velnory.bench;

import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;

import qorin.outsideinterface.TermInfoImp;

/**
 * The benchmark's host process: binds a TermInfoImp, runs the request
 * processor on a thread of its own at the port given as the only argument,
 * and stops it when its standard input says "quit" or ends.
 */
public final class BenchHost {
    private BenchHost() {}

    public static void main(String[] args) throws Exception {
        final int port = Integer.parseInt(args[0]);
        System.loadLibrary(TermInfoImp.LIBRARY);
        final TermInfoImp host = new TermInfoImp(new FixedAnswers());
        host.init0();
        final int handle = host.cppTermInfo;
        if (handle == 0) {
            System.out.println("bench host: init0 gave no session");
            System.exit(2);
        }
        Thread processor = new Thread(() -> {
            int result = host.runRequestProcessor(port, handle);
            System.out.println("bench host: runRequestProcessor returned " + result);
        }, "request processor");
        processor.setDaemon(true);
        processor.start();

        BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.US_ASCII));
        for (String line; (line = in.readLine()) != null; ) {
            if (line.equals("quit")) break;
        }
        host.stop(handle);
        processor.join(5000);  // the listening wait is 3 s; a connected client may keep it longer
        System.out.flush();
        System.exit(0);
    }
}

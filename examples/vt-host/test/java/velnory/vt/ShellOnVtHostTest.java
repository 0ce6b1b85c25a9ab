package velnory.vt;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.regex.Pattern;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import velnory.Expect;
import velnory.Terminal;
import velnory.junit.VelnoryExtension;

/**
 * The JUnit extension on a vt host that runs a shell, started by its host
 * command (velnory.hostCommand, set by the build): exit codes, and a vim
 * edit whose file is checked. The extension resets the terminal before each
 * test; Ctrl-L has the shell draw its prompt again.
 */
@ExtendWith(VelnoryExtension.class)
class ShellOnVtHostTest {
    private static final Pattern PROMPT = Pattern.compile("^bash-[0-9.]+[#$] *$", Pattern.MULTILINE);
    private static final Duration WAIT = Duration.ofSeconds(10);

    @BeforeEach
    void prompt(Terminal t) {
        t.press("[ctrl-l]");
        t.waitFor(PROMPT, WAIT);
        t.waitInput(WAIT);
    }

    @ParameterizedTest
    @CsvSource({"true, 0", "false, 1", "(exit 9), 9"})
    void commandsAndTheirExitCodes(String command, int status, Terminal t) {
        t.press(command + "; echo \"status=$?\"[enter]");
        Expect.that(t).hasText("status=" + status);
    }

    @Test
    void vimWritesWhatWasTyped(Terminal t, @TempDir Path dir) throws IOException {
        t.press("cd " + dir + " && vim -u NONE -N notes.txt[enter]");
        t.waitFor("\"notes.txt\"", WAIT);
        t.press("ifrom JUnit[esc]");
        Expect.that(t).hasText("from JUnit");
        t.press(":wq[enter]");
        t.waitFor(PROMPT, WAIT);
        assertEquals("from JUnit\n", Files.readString(dir.resolve("notes.txt")));
    }
}

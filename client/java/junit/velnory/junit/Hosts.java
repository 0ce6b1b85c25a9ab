package velnory.junit;

import java.io.IOException;
import java.net.URISyntaxException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Deque;
import java.util.List;
import java.util.function.Function;
import velnory.Terminal;

/**
 * The hosts of one test run: a free one for each test that runs at a time.
 * With velnory.host every test takes turns at that one host; otherwise
 * hosts are started as tests need them (one while tests run one after the
 * other, one per thread under parallel execution) and stopped at the end.
 */
final class Hosts {
    private final Host attached;       // velnory.host, or null
    private final List<String> command;  // what starts a host, with "{port}"
    private final Duration grace;
    private final Deque<Host> idle = new ArrayDeque<>();
    private final List<Host> all = new ArrayList<>();
    private boolean attachedInUse;

    Hosts(Function<String, String> setting) {
        final String at = setting.apply("velnory.host");
        final String own = setting.apply("velnory.hostCommand");
        if (at != null && own != null) {
            throw new IllegalArgumentException("velnory.host and velnory.hostCommand: set one of them");
        }
        attached = at == null ? null : Host.attached(at.trim());
        if (own != null) {
            command = words(own);
            if (command.stream().noneMatch(w -> w.contains("{port}"))) {
                throw new IllegalArgumentException("velnory.hostCommand: no {port} in \"" + own + "\"");
            }
            grace = Duration.ofSeconds(5);
        } else {
            command = demoHost(setting);
            grace = Duration.ofMillis(200);  // our own host has nothing to save: killed after that
        }
    }

    /** A host that no other test uses now, started if need be. */
    Host take() throws IOException, InterruptedException {
        if (attached != null) {
            synchronized (this) {
                while (attachedInUse) wait();
                attachedInUse = true;
                return attached;
            }
        }
        synchronized (this) {
            if (!idle.isEmpty()) return idle.pop();
        }
        final Host h = Host.started(command, grace);
        synchronized (this) {
            all.add(h);
        }
        return h;
    }

    /** Gives {@code host} back for the next test. */
    synchronized void give(Host host) {
        if (host == attached) {
            attachedInUse = false;
            notifyAll();
        } else {
            idle.push(host);
        }
    }

    /** Stops every host started, all at once. */
    void stopAll() {
        final List<Host> hosts;
        synchronized (this) {
            hosts = List.copyOf(all);
            all.clear();
            idle.clear();
        }
        final List<Thread> stops = new ArrayList<>();
        for (Host h : hosts) {
            final Thread s = new Thread(h::stop, "velnory host stop");
            s.start();
            stops.add(s);
        }
        for (Thread s : stops) {
            try {
                s.join();
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
                return;
            }
        }
    }

    // velnory.demoHost (a command to which "--port 0 --port-file {portfile}" is added), or the
    // demo host's jar beside the jar velnory.Terminal came from, run by this JVM's java.
    private static List<String> demoHost(Function<String, String> setting) {
        final List<String> extra = words(setting.apply("velnory.demoHostArgs"));
        final String given = setting.apply("velnory.demoHost");
        final List<String> cmd = new ArrayList<>();
        if (given != null) {
            cmd.addAll(words(given));
        } else {
            final Path jar = besideTerminal("velnory-demo-host.jar");
            cmd.addAll(List.of(Path.of(System.getProperty("java.home"), "bin", "java").toString(),
                               "-XX:TieredStopAtLevel=1", "-Xshare:auto",
                               "-Djava.library.path=" + System.getProperty("java.library.path"),
                               "-cp", jar.toString(), "velnory.demo.Main"));
        }
        cmd.addAll(List.of("--port", "0", "--port-file", "{portfile}"));  // no other program can take its port
        cmd.addAll(extra);
        return cmd;
    }

    private static Path besideTerminal(String name) {
        try {
            final Path jar = Path.of(Terminal.class.getProtectionDomain().getCodeSource().getLocation().toURI());
            final Path there = jar.resolveSibling(name);
            if (Files.exists(there)) return there;
            throw new IllegalStateException("no demo host: " + there + " is not there; set velnory.demoHost, "
                + "velnory.host or velnory.hostCommand");
        } catch (URISyntaxException | NullPointerException e) {
            throw new IllegalStateException("no demo host: cannot tell where velnory.Terminal came from; "
                + "set velnory.demoHost, velnory.host or velnory.hostCommand", e);
        }
    }

    static List<String> words(String s) {
        if (s == null || s.isBlank()) return List.of();
        return Arrays.asList(s.trim().split("\\s+"));
    }
}

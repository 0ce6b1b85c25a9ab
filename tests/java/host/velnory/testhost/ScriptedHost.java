package velnory.testhost;

import qorin.outsideinterface.TermInfoImp;

/**
 * The tests' host object: the one host class, its host methods answered by
 * {@link #script}. Making the first one loads velnorys.
 */
public class ScriptedHost extends TermInfoImp {
    static {
        System.loadLibrary(LIBRARY);
    }

    /**
     * A host object for the natives that take a handle and look at no
     * object (runRequestProcessor, stop, getProductType, getCount,
     * setDebug), for calls on handles of other objects or of none.
     */
    public static final ScriptedHost NATIVES = new ScriptedHost();

    /** This object's calls and answers. */
    public final HostScript script;

    public ScriptedHost() {
        this(new HostScript());
    }

    private ScriptedHost(HostScript script) {
        super(script);
        this.script = script;
    }
}

// The natives of qorin.outsideinterface.TermInfoImp. Each converts its Java
// arguments, calls the session and processor code, and converts back. None
// throws a Java exception.
#include <jni.h>

#include "jni_host.h"
#include "local_ref.h"
#include "processor.h"
#include "server_log.h"
#include "session.h"

using namespace vel::server;

extern "C" {

JNIEXPORT void JNICALL Java_qorin_outsideinterface_TermInfoImp_init0(JNIEnv* env, jobject self) {
    openServerLog();
    SessionHandle handle = 0;
    if (std::unique_ptr<JniHost> host = JniHost::bind(env, self)) handle = addSession(std::move(host));

    const vel::LocalRef<jclass> cls(env, env->GetObjectClass(self));
    jfieldID field = env->GetFieldID(cls.get(), "cppTermInfo", "I");
    if (clearJavaException(env)) field = nullptr;
    if (field) env->SetIntField(self, field, handle);
}

JNIEXPORT jint JNICALL Java_qorin_outsideinterface_TermInfoImp_runRequestProcessor(
    JNIEnv* env, jobject, jint port, jint handle) {
    TermSession* session = beginRun(handle);
    if (!session) return -1;  // zero, unknown or stopped handle, or a run already serving
    static_cast<JniHost&>(*session->host).useEnv(env);
    const int result = runRequestProcessor(*session, static_cast<std::uint16_t>(port));
    endRun(session);
    return result;
}

JNIEXPORT void JNICALL Java_qorin_outsideinterface_TermInfoImp_stop(JNIEnv*, jobject, jint handle) {
    stopSession(handle);
}

// getProductType and getCount answer from the handle alone, never asking the
// host: existing hosts and clients rely on these fixed answers.
JNIEXPORT jint JNICALL Java_qorin_outsideinterface_TermInfoImp_getProductType(JNIEnv*, jobject,
                                                                              jint handle) {
    return handle != 0 ? 0 : -1;
}

JNIEXPORT jint JNICALL Java_qorin_outsideinterface_TermInfoImp_getCount(JNIEnv*, jobject,
                                                                        jint handle) {
    return handle != 0 ? 1 : -1;
}

JNIEXPORT jboolean JNICALL Java_qorin_outsideinterface_TermInfoImp_setDebug(JNIEnv*, jobject,
                                                                            jboolean on) {
    return setDebugFlag(on != JNI_FALSE) ? JNI_TRUE : JNI_FALSE;
}

}  // extern "C"

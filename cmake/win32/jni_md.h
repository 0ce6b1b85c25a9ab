/*
 * The machine-dependent part of the JNI headers for 32-bit Windows, used
 * when cross-building with a JDK of another platform: its jni.h is the same
 * everywhere and includes this file.
 *
 * A Windows JVM calls natives with the __stdcall convention, finds them in
 * the DLL's export table and expects jint to be 32 bits and jlong 64 bits.
 */
#ifndef VELNORY_WIN32_JNI_MD_H
#define VELNORY_WIN32_JNI_MD_H

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef int jint;         /* 32 bits; the same type as in the other builds */
typedef long long jlong;  /* the compiler's 64-bit integer */
typedef signed char jbyte;

#endif

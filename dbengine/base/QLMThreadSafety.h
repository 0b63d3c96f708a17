#pragma once

// Clang's thread-safety analysis (-Wthread-safety): which lock guards which
// member, which functions need it held, which take or give it back. Empty
// under other compilers.
#if defined(__clang__)
#define QLM_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define QLM_THREAD_ATTRIBUTE(x)
#endif

#define QLM_CAPABILITY(x) QLM_THREAD_ATTRIBUTE(capability(x))
#define QLM_SCOPED_CAPABILITY QLM_THREAD_ATTRIBUTE(scoped_lockable)
#define QLM_GUARDED_BY(x) QLM_THREAD_ATTRIBUTE(guarded_by(x))
#define QLM_PT_GUARDED_BY(x) QLM_THREAD_ATTRIBUTE(pt_guarded_by(x))
#define QLM_REQUIRES(...) QLM_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define QLM_ACQUIRE(...) QLM_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define QLM_RELEASE(...) QLM_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define QLM_TRY_ACQUIRE(...) QLM_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
#define QLM_RETURN_CAPABILITY(x) QLM_THREAD_ATTRIBUTE(lock_returned(x))
#define QLM_EXCLUDES(...) QLM_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define QLM_NO_THREAD_SAFETY_ANALYSIS QLM_THREAD_ATTRIBUTE(no_thread_safety_analysis)

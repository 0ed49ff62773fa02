/* Linked into every library and program of the Debian 11 build, which carries GCC 12's libstdc++
 * but runs on C libraries older than 2.32, where this flag is missing. libstdc++ skips its atomic
 * reference counts while the C library says the process has one thread; 0 says it may have more,
 * so the atomic path is always taken, which is right in every process. */
char __libc_single_threaded __attribute__((visibility("hidden"))) = 0;

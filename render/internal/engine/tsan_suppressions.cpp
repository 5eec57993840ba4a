// ThreadSanitizer reads these when the tests run under it. The loopback
// fake serves through the system's prebuilt cpp-httplib, which isn't built
// with ThreadSanitizer, so the synchronisation between its worker threads
// is invisible and shows up as races inside that library.
extern "C" const char* __tsan_default_suppressions() { return "race:libcpp-httplib.so\n"; }

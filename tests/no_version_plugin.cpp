// Plug-ins MATLAB would refuse: one without the version report, one that
// reports another interface. Built only for the host's own tests.
#ifdef _WIN32
#define EXPORT extern "C" __declspec(dllexport)
#else
#define EXPORT extern "C" __attribute__((visibility("default")))
#endif

EXPORT void mexFunction(int, void**, int, const void**) {}

#ifdef REPORT_OTHER_INTERFACE
EXPORT void mexfilerequiredapiversion(unsigned int* release, unsigned int* api)
{
    *release = 0x2018B;
    *api = 0x7200000;  // the 32-bit-index interface
}
#endif

// GCC's trace-cmp also reports floating-point comparisons (the writer's float
// forms), which libFuzzer's runtime has no callbacks for; they carry no guidance
// for it, so they are dropped. Built without instrumentation.
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}

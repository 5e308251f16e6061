# The benchmark command is run on the store benchmark: build it before the tests. The figure lines'
# header uses Google Benchmark's reporter.
cmake_language(DEFER CALL add_dependencies test_Sayloom_tooling bench_store)
set(AREA_LIBS benchmark::benchmark)

// Service look-up cost: a registry look-up against a plain shared pointer copy (the baseline).
#include "base/service_locator.h"

#include <benchmark/benchmark.h>

namespace
{

struct Service {
    int value = 1;
};

void BM_BaselineSharedPtrCopy(benchmark::State& state)
{
    auto service = std::make_shared<Service>();
    for (auto _ : state) {
        // Copying only bumps the reference count. This is the cost the locator look-up is compared
        // against.
        auto copy = service;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_BaselineSharedPtrCopy)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ServiceLocatorGet(benchmark::State& state)
{
    auto& locator = quiverly::ServiceLocator::instance();
    // Registered before the loop, so only look-ups are timed. It is unregistered afterwards, so
    // each repetition starts with the type absent.
    locator.registerLazySingleton<Service>([] { return std::make_shared<Service>(); });
    for (auto _ : state) {
        auto service = locator.get<Service>();
        benchmark::DoNotOptimize(service);
    }
    locator.unregister<Service>();
}
BENCHMARK(BM_ServiceLocatorGet)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();

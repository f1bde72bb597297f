/*
 * Exercises the process-wide service locator through its shared `instance()`: lazy singletons
 * built on first `get`, singletons handed in ready-made, parameterised factories served by
 * `create`, unregistration with disposal callbacks, and re-registration over a built instance.
 * Because every test talks to the same locator, `cleanup` resets the services after each test.
 * Lookups that must fail are checked by requiring a non-empty text from `test::thrownText`.
 */
#include "base/service_locator.h"
#include "credentials/secure_storage_service.h"
#include "test_support.h"

using namespace quiverly;

namespace
{
// Payload type for every registration. `value` records which factory call or argument built it,
// and `disposed` is set by disposal callbacks so a test can see the callback reached the instance
// it holds.
struct Counter {
    explicit Counter(int v)
        : value(v)
    {
    }
    int value;
    bool disposed = false;
};
// Empty type that no test registers, used only for lookups that must fail.
struct Other {
};
} // namespace

class TestServiceLocator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }
    // Every test registers `Counter` on the shared locator, so without this reset one test's
    // registration would still be there in the next.
    void cleanup() { test::resetServices(); }

    void lazySingletonIsBuiltOnceOnFirstLookup()
    {
        auto& locator = ServiceLocator::instance();
        int builds = 0;
        // The factory captures `builds` by reference and passes the running count to the new
        // `Counter`, so the first built instance carries value 1.
        locator.registerLazySingleton<Counter>([&builds] {
            ++builds;
            return std::make_shared<Counter>(builds);
        });
        // Registering must not run the factory, yet the type already counts as registered.
        QCOMPARE(builds, 0);
        QVERIFY(locator.isRegistered<Counter>());
        auto first = locator.get<Counter>();
        auto second = locator.get<Counter>();
        QCOMPARE(builds, 1);
        QCOMPARE(first.get(), second.get());
    }

    void unregisterRunsDisposalOnlyForBuiltInstance()
    {
        auto& locator = ServiceLocator::instance();
        // Holding the built instance keeps it alive past `unregister`, so its `disposed` flag can
        // still be read afterwards.
        std::shared_ptr<Counter> kept;
        int disposals = 0;
        auto dispose = [&disposals](Counter& c) {
            c.disposed = true;
            ++disposals;
        };
        locator.registerLazySingleton<Counter>([] { return std::make_shared<Counter>(1); }, dispose);
        locator.unregister<Counter>(); // never built: nothing to dispose
        QCOMPARE(disposals, 0);
        QVERIFY(!locator.isRegistered<Counter>());

        locator.registerLazySingleton<Counter>([] { return std::make_shared<Counter>(2); }, dispose);
        kept = locator.get<Counter>();
        // This time the instance was built by `get`, so unregistering runs `dispose` exactly once,
        // on that instance.
        locator.unregister<Counter>();
        QCOMPARE(disposals, 1);
        QVERIFY(kept->disposed);
        QVERIFY(!locator.isRegistered<Counter>());
    }

    void singleInstanceAndLookupFailures()
    {
        auto& locator = ServiceLocator::instance();
        auto instance = std::make_shared<Counter>(7);
        locator.registerSingleton<Counter>(instance);
        // The locator hands back the very object it was given, compared by address.
        QCOMPARE(locator.get<Counter>().get(), instance.get());
        QVERIFY(!test::thrownText([&] { locator.get<Other>(); }).isEmpty());
        QVERIFY(!locator.isRegistered<Other>());
    }

    void factoryBuildsOnEveryCallWithItsParameter()
    {
        auto& locator = ServiceLocator::instance();
        // `create` forwards its argument to the factory each time, so 1 gives value 10, 2 gives
        // 20, and the two are distinct objects.
        locator.registerFactoryParam<Counter, int>([](int v) { return std::make_unique<Counter>(v * 10); });
        auto a = locator.create<Counter>(1);
        auto b = locator.create<Counter>(2);
        QCOMPARE(a->value, 10);
        QCOMPARE(b->value, 20);
        QVERIFY(a.get() != b.get());
        // A factory registration is not served by `get`.
        QVERIFY(!test::thrownText([&] { locator.get<Counter>(); }).isEmpty());
    }

    void reRegistrationReplacesAndDisposesThePrevious()
    {
        auto& locator = ServiceLocator::instance();
        int disposals = 0;
        locator.registerLazySingleton<Counter>(
            [] { return std::make_shared<Counter>(1); }, [&disposals](Counter&) { ++disposals; });
        QCOMPARE(locator.get<Counter>()->value, 1);
        // Registering over a built lazy singleton disposes the previous instance once, and the new
        // one is what `get` returns.
        locator.registerSingleton<Counter>(std::make_shared<Counter>(2));
        QCOMPARE(disposals, 1);
        QCOMPARE(locator.get<Counter>()->value, 2);
    }
};

QUIVERLY_TEST_CORE_MAIN(TestServiceLocator)
#include "tst_service_locator.moc"

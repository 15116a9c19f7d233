/*
 * Runs the process-wide service slots through installing, replacing, removing and scoped
 * restoring, using small concrete implementations of two abstract interfaces. The slots outlive a
 * test, so every test here has to leave them empty again; the first one asserts that state for
 * Greeter before it starts.
 */
#include "GameEngine/core/Service.h"

#include "../support/ConsoleCapture.h"

#include <gtest/gtest.h>

namespace {

class Greeter {
public:
    static constexpr const char* kServiceName = "Greeter";
    virtual int Greet() = 0;

protected:
    // A protected, non-virtual destructor stops code from deleting an implementation through the
    // interface pointer, so lifetime stays with whoever made the object.
    ~Greeter() = default;
};

class Counter {
public:
    static constexpr const char* kServiceName = "Counter";
    virtual int Count() = 0;

protected:
    ~Counter() = default;
};

struct FixedGreeter final : Greeter {
    explicit FixedGreeter(int answer) : mAnswer(answer) {}
    int Greet() override { return mAnswer; }
    int mAnswer;
};

struct FixedCounter final : Counter {
    int Count() override { return 3; }
};

TEST(Service, RemovesOnlyTheInstalledInstance) {
    FixedGreeter first(1);
    FixedGreeter second(2);
    ASSERT_EQ(Service<Greeter>::Get(), nullptr);
    Service<Greeter>::Install(first);
    ASSERT_EQ(Service<Greeter>::Get(), &first);
    EXPECT_EQ(Service<Greeter>::Get()->Greet(), 1);
    Service<Greeter>::Remove(second);
    EXPECT_EQ(Service<Greeter>::Get(), &first) << "another instance's removal leaves it";
    Service<Greeter>::Install(second);
    EXPECT_EQ(Service<Greeter>::Get(), &second) << "a second install replaces the first";
    // The first greeter does not come back after this: a plain Install keeps no memory of what it
    // replaced, which is what ScopedService adds.
    Service<Greeter>::Remove(second);
    EXPECT_FALSE(Service<Greeter>::IsInstalled());
    EXPECT_FALSE(Service<Counter>::IsInstalled()) << "each interface has its own slot";
}

TEST(Service, ScopedInstallsPutBackWhatWasThere) {
    FixedGreeter outer(1);
    FixedGreeter inner(2);
    {
        const ScopedService<Greeter> outerScope(outer);
        {
            // Scopes end in reverse order, so this one gives back outer and the enclosing one
            // gives back null.
            const ScopedService<Greeter> innerScope(inner);
            EXPECT_EQ(Service<Greeter>::Get()->Greet(), 2);
        }
        EXPECT_EQ(Service<Greeter>::Get(), &outer);
    }
    EXPECT_EQ(Service<Greeter>::Get(), nullptr);
}

TEST(Service, StartUpReportNamesEachSlotNotInstalled) {
    ConsoleCapture console;
    FixedCounter counter;
    const ScopedService<Counter> installed(counter);
    const ServiceSlotState slots[] = {GetServiceSlotState<Greeter>(), GetServiceSlotState<Counter>()};
    EXPECT_EQ(ReportServicesNotInstalled(slots), 1u);
    EXPECT_EQ(console.Text(), "Service not installed: Greeter\n");
}

}  // namespace

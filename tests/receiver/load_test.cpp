// Loading and unloading the receiver: parameters, the pin, the polarity,
// and the undoing of every failed load.
#include "receiver_fixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

const std::string kTimingLine =
    at_level(0,
             "vorit-receiver: in init_timing_params, freq=38000 pulse=13157, "
             "space=13158\n");
const std::string kCleanedUp =
    at_level(0, "vorit-receiver: \0016vorit-receiver: cleaned up module\n");

bool any_line_requested() {
  for (unsigned i = 0; i < vsim::kLines; i++)
    if (vsim::gpio_requested(i)) return true;
  return false;
}

TEST_F(ReceiverTest, LoadWithoutParametersClaimsNoPin) {
  vsim::Module *m = load(VORIT_RECV_SO, "");
  EXPECT_THAT(vsim::log(), IsEmpty());
  EXPECT_FALSE(any_line_requested());
  EXPECT_EQ(vsim::param_read(m, "sense"), "-1");
  EXPECT_EQ(vsim::param_read(m, "gpio_in_pin"), "-1");
  EXPECT_EQ(vsim::param_read(m, "debug"), "Y");
  EXPECT_TRUE(vsim::device_exists(kDev));
  EXPECT_THAT(vsim::modinfo(m),
              ElementsAre("parmtype=debug:bool", "parmtype=sense:bool",
                          "parmtype=gpio_in_pin:int", "license=GPL",
                          "name=vorit_recv"));

  EXPECT_EQ(unload(m), 0);
  EXPECT_FALSE(vsim::device_exists(kDev));
  EXPECT_THAT(vsim::log(), ElementsAre(kCleanedUp));
}

TEST_F(ReceiverTest, PinOutsideZeroTo127IsNoPin) {
  for (const char *pin : {"128", "-1", "-2", "1000", "-2147483648"}) {
    SCOPED_TRACE(pin);
    vsim::Module *m = load(VORIT_RECV_SO, std::string("gpio_in_pin=") + pin);
    EXPECT_FALSE(any_line_requested());
    EXPECT_EQ(vsim::param_read(m, "sense"), "-1");
    int fd = dev_open(kDev);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(dev_close(fd), 0);
    EXPECT_EQ(unload(m), 0);
    EXPECT_THAT(vsim::events(), IsEmpty()) << "no pin or chip touched";
    vsim::clear_log();
  }
}

TEST_F(ReceiverTest, ParametersTakeTheKernelSyntax) {
  struct Case {
    const char *params;
    const char *param;
    const char *shown;
  } cases[] = {
      {"sense=Y gpio_in_pin=0", "sense", "1"},
      {"sense=n gpio_in_pin=0", "sense", "0"},
      {"sense gpio_in_pin=0", "sense", "1"},
      {"sense=on gpio_in_pin=0x7f", "gpio_in_pin", "127"},
      {"debug=0", "debug", "N"},
      {"debug=off gpio_in_pin=010", "gpio_in_pin", "8"},
      {"gpio-in-pin=5", "gpio_in_pin", "5"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.params);
    vsim::Module *m = load(VORIT_RECV_SO, c.params);
    EXPECT_EQ(vsim::param_read(m, c.param), c.shown);
    EXPECT_EQ(unload(m), 0);
  }
  // Every load starts from the module's initial values.
  vsim::Module *fresh = load(VORIT_RECV_SO, "");
  EXPECT_EQ(vsim::param_read(fresh, "sense"), "-1");
  EXPECT_EQ(vsim::param_read(fresh, "debug"), "Y");
  EXPECT_EQ(unload(fresh), 0);

  EXPECT_EQ(load_fails(VORIT_RECV_SO, "gpio_in_pin=5x"), -22);
  EXPECT_EQ(load_fails(VORIT_RECV_SO, "sense=maybe"), -22);
  EXPECT_FALSE(any_line_requested());
}

TEST_F(ReceiverTest, GivenPolarityIsLoggedAndNotSampled) {
  struct Case {
    int sense;
    const char *active;
  } cases[] = {{0, "high"}, {1, "low"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sense);
    vsim::Module *m = load_on_pin(c.sense);
    EXPECT_THAT(
        vsim::log(),
        ElementsAre(at_level(0, "vorit-receiver: to irq 45\n"),
                    at_level(0, std::string("vorit-receiver: vorit-receiver: "
                                            "manually using active ") +
                                    c.active + " receiver on GPIO pin 5\n")));
    EXPECT_TRUE(vsim::gpio_requested(kPin));
    EXPECT_EQ(vsim::gpio_label(kPin), "gpio_localIRQ");
    EXPECT_FALSE(vsim::gpio_is_output(kPin));
    EXPECT_THAT(vsim::events(), IsEmpty()) << "no sleep without detection";
    EXPECT_EQ(unload(m), 0);
    EXPECT_FALSE(vsim::gpio_requested(kPin));
    vsim::clear_log();
  }
}

TEST_F(ReceiverTest, PolarityIsDetectedFromTheIdleLine) {
  struct Case {
    int high_readings;
    const char *sense;
    const char *active;
  } cases[] = {
      {9, "1", "low"}, {5, "1", "low"}, {4, "0", "high"}, {0, "0", "high"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.high_readings);
    // Each reading follows a sleep: the first readings are high, the rest
    // low.
    int reading = 0;
    vsim::set_sleep_hook([&](unsigned) {
      vsim::gpio_set_input(kPin, reading < c.high_readings);
      reading++;
    });
    vsim::clear_events();
    vsim::clear_log();
    vsim::Module *m = load(VORIT_RECV_SO, "gpio_in_pin=5");
    EXPECT_EQ(vsim::param_read(m, "sense"), c.sense);
    std::vector<long> sleeps;
    for (const vsim::Event &e : vsim::events())
      if (e.kind == vsim::Event::Msleep) sleeps.push_back(e.value);
    EXPECT_THAT(sleeps, ElementsAre(500, 40, 40, 40, 40, 40, 40, 40, 40, 40));
    EXPECT_EQ(vsim::log().back(),
              at_level(0, std::string("vorit-receiver: vorit-receiver: "
                                      "auto-detected active ") +
                              c.active + " receiver on GPIO pin 5\n"));
    vsim::set_sleep_hook(nullptr);
    EXPECT_EQ(unload(m), 0);
  }
}

TEST_F(ReceiverTest, FailedLoadsReportAndUndo) {
  struct Case {
    const char *what;
    std::function<void()> arrange;
    int result;
    std::vector<std::string> log;
  } cases[] = {
      {"no memory for the buffer", [] { vsim::fail_allocation(1); }, -12, {}},
      {"pin held by another driver",
       [] { vsim::gpio_hold(kPin, "other"); },
       -1,
       {at_level(1, "can not claim input pin 5\n"),
        at_level(6, "vorit recv init gpio failed\n")}},
      {"input direction refused",
       [] { vsim::gpio_fail_direction(kPin, -5); },
       -1,
       {"gpio_remote module: failed to set GPIO to input\n",
        at_level(6, "vorit recv init gpio failed\n")}},
      {"pin without an interrupt",
       [] { vsim::gpio_remove_irq(kPin); },
       -1,
       {at_level(0, "vorit-receiver: to irq -6\n"),
        at_level(6, "vorit recv init gpio failed\n")}},
      {"interrupt record without a chip",
       [] { vsim::gpio_remove_irq_chip(kPin); },
       -1,
       {at_level(0, "vorit-receiver: to irq 45\n"),
        at_level(6, "vorit recv init gpio failed\n")}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    vsim::reset();
    c.arrange();
    EXPECT_EQ(load_fails(VORIT_RECV_SO, "gpio_in_pin=5 sense=1"), c.result);
    EXPECT_EQ(vsim::log(), c.log);
    EXPECT_EQ(vsim::allocations_outstanding(), 0u);
    EXPECT_FALSE(vsim::device_exists(kDev));
    bool held_by_other = std::string(c.what) == "pin held by another driver";
    EXPECT_EQ(vsim::gpio_requested(kPin), held_by_other);
    if (held_by_other) {
      EXPECT_EQ(vsim::gpio_label(kPin), "other");
    }
    EXPECT_THAT(vsim::violations(), IsEmpty());
  }
}

TEST_F(ReceiverTest, RefusedRegistrationStillLoads) {
  vsim::refuse_next_misc_register(-16);
  vsim::Module *m = load_on_pin(1);
  EXPECT_EQ(vsim::log().back(), at_level(6, "register device error\n"));
  EXPECT_FALSE(vsim::device_exists(kDev));
  EXPECT_TRUE(vsim::gpio_requested(kPin));
  vsim::clear_log();
  EXPECT_EQ(unload(m), 0);
  EXPECT_FALSE(vsim::gpio_requested(kPin));
  EXPECT_THAT(vsim::log(), ElementsAre(kCleanedUp));
}

TEST_F(ReceiverTest, UnloadWaitsForTheDeviceToClose) {
  vsim::Module *m = load(VORIT_RECV_SO, "");
  int fd = dev_open(kDev);
  EXPECT_EQ(vsim::unload(m), -11);
  EXPECT_TRUE(vsim::device_exists(kDev));
  EXPECT_EQ(dev_close(fd), 0);
}

TEST_F(ReceiverTest, DebugSwitchedAtRunTime) {
  vsim::Module *m = load_on_pin(1, "debug=0");
  EXPECT_THAT(vsim::log(), IsEmpty());
  int fd = dev_open(kDev);
  EXPECT_EQ(dev_close(fd), 0);
  EXPECT_THAT(vsim::log(), ElementsAre("open vorit-recv device\n"));

  EXPECT_EQ(vsim::param_write(m, "sense", "0"), -EACCES);
  EXPECT_EQ(vsim::param_write(m, "debug", "1\n"), 0);
  vsim::clear_log();
  fd = dev_open(kDev);
  EXPECT_EQ(dev_close(fd), 0);
  EXPECT_THAT(
      vsim::log(),
      ElementsAre("open vorit-recv device\n", kTimingLine,
                  at_level(0, "vorit-receiver: Interrupt 45 obtained\n"),
                  at_level(0,
                           "vorit-receiver: vorit-receiver: freed "
                           "IRQ 45\n")));

  EXPECT_EQ(vsim::param_write(m, "debug", "N"), 0);
  vsim::clear_log();
  EXPECT_EQ(unload(m), 0);
  EXPECT_THAT(vsim::log(), IsEmpty());
}

}  // namespace

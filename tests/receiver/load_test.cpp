// SPDX-License-Identifier: GPL-2.0-only
// Loading the receiver: the kernel's parameter syntax, the polarity given or
// detected, and the failed loads of its own. What it shares with the
// transmitter is in tests/modules.
#include "receiver_fixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

struct Syntax {
  const char *name;
  const char *params;
  const char *param;  // one the parameters set
  const char *shown;  // as the module shows it
};

class ReceiverSyntax : public ReceiverTest,
                       public ::testing::WithParamInterface<Syntax> {};

TEST_P(ReceiverSyntax, ParameterIsParsedAndTheNextLoadStartsAfresh) {
  const Syntax &row = GetParam();
  vsim::Module *m = load(VORIT_RECV_SO, row.params);
  EXPECT_EQ(vsim::param_read(m, row.param), row.shown);
  EXPECT_EQ(unload(m), 0);
  vsim::Module *fresh = load(VORIT_RECV_SO, "");
  EXPECT_EQ(vsim::param_read(fresh, "sense"), "-1");
  EXPECT_EQ(vsim::param_read(fresh, "debug"), "Y");
  EXPECT_EQ(unload(fresh), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Receiver, ReceiverSyntax,
    ::testing::Values(Syntax{.name = "BoolYes",
                             .params = "sense=Y gpio_in_pin=0",
                             .param = "sense",
                             .shown = "1"},
                      Syntax{.name = "BoolNo",
                             .params = "sense=n gpio_in_pin=0",
                             .param = "sense",
                             .shown = "0"},
                      Syntax{.name = "BareBool",
                             .params = "sense gpio_in_pin=0",
                             .param = "sense",
                             .shown = "1"},
                      Syntax{.name = "HexInt",
                             .params = "sense=on gpio_in_pin=0x7f",
                             .param = "gpio_in_pin",
                             .shown = "127"},
                      Syntax{.name = "DebugOff",
                             .params = "debug=0",
                             .param = "debug",
                             .shown = "N"},
                      Syntax{.name = "OctalInt",
                             .params = "debug=off gpio_in_pin=010",
                             .param = "gpio_in_pin",
                             .shown = "8"},
                      // As the kernel takes them.
                      Syntax{.name = "DashesForUnderscores",
                             .params = "gpio-in-pin=5",
                             .param = "gpio_in_pin",
                             .shown = "5"}),
    RowName());

TEST_F(ReceiverTest, InvalidValuesFailTheLoad) {
  EXPECT_EQ(load_fails(VORIT_RECV_SO, "gpio_in_pin=5x"), -22);
  EXPECT_EQ(load_fails(VORIT_RECV_SO, "sense=maybe"), -22);
  EXPECT_FALSE(any_line_requested());
}

struct GivenPolarity {
  const char *name;
  int sense;
  const char *active;
};

class ReceiverGivenPolarity
    : public ReceiverTest,
      public ::testing::WithParamInterface<GivenPolarity> {};

TEST_P(ReceiverGivenPolarity, IsLoggedAndNotSampled) {
  const GivenPolarity &row = GetParam();
  vsim::Module *m = load_on_pin(row.sense);
  EXPECT_THAT(
      vsim::log(),
      ElementsAre(at_level(0, "vorit-receiver: to irq 45\n"),
                  at_level(0, std::string("vorit-receiver: vorit-receiver: "
                                          "manually using active ") +
                                  row.active + " receiver on GPIO pin 5\n")));
  EXPECT_TRUE(vsim::gpio_requested(kPin));
  EXPECT_EQ(vsim::gpio_label(kPin), "gpio_localIRQ");
  EXPECT_FALSE(vsim::gpio_is_output(kPin));
  EXPECT_THAT(vsim::events(), IsEmpty()) << "no sleep without detection";
  EXPECT_EQ(unload(m), 0);
  EXPECT_FALSE(vsim::gpio_requested(kPin));
}

INSTANTIATE_TEST_SUITE_P(
    Receiver, ReceiverGivenPolarity,
    ::testing::Values(
        GivenPolarity{.name = "IdleLow", .sense = 0, .active = "high"},
        GivenPolarity{.name = "IdleHigh", .sense = 1, .active = "low"}),
    RowName());

struct Detection {
  const char *name;
  int high_readings;  // of the nine, the first ones
  const char *sense;
  const char *active;
};

class ReceiverDetection : public ReceiverTest,
                          public ::testing::WithParamInterface<Detection> {};

TEST_P(ReceiverDetection, PolarityFollowsTheIdleLine) {
  const Detection &row = GetParam();
  // Each reading follows a sleep: the first readings are high, the rest low.
  int reading = 0;
  vsim::set_sleep_hook([&](unsigned) {
    vsim::gpio_set_input(kPin, reading < row.high_readings);
    reading++;
  });
  vsim::Module *m = load(VORIT_RECV_SO, "gpio_in_pin=5");
  EXPECT_EQ(vsim::param_read(m, "sense"), row.sense);
  std::vector<long> sleeps;
  for (const vsim::Event &e : vsim::events())
    if (e.kind == vsim::Event::Msleep) sleeps.push_back(e.value);
  EXPECT_THAT(sleeps, ElementsAre(500, 40, 40, 40, 40, 40, 40, 40, 40, 40));
  EXPECT_EQ(vsim::log().back(),
            at_level(0, std::string("vorit-receiver: vorit-receiver: "
                                    "auto-detected active ") +
                            row.active + " receiver on GPIO pin 5\n"));
  vsim::set_sleep_hook(nullptr);
  EXPECT_EQ(unload(m), 0);
}

INSTANTIATE_TEST_SUITE_P(Receiver, ReceiverDetection,
                         ::testing::Values(Detection{.name = "AllHigh",
                                                     .high_readings = 9,
                                                     .sense = "1",
                                                     .active = "low"},
                                           Detection{.name = "MostlyHigh",
                                                     .high_readings = 5,
                                                     .sense = "1",
                                                     .active = "low"},
                                           Detection{.name = "MostlyLow",
                                                     .high_readings = 4,
                                                     .sense = "0",
                                                     .active = "high"},
                                           Detection{.name = "AllLow",
                                                     .high_readings = 0,
                                                     .sense = "0",
                                                     .active = "high"}),
                         RowName());

struct FailedLoad {
  const char *name;
  void (*arrange)();
  int result;
  std::vector<std::string> log;
};

class ReceiverFailedLoad : public ReceiverTest,
                           public ::testing::WithParamInterface<FailedLoad> {};

TEST_P(ReceiverFailedLoad, ReportsAndUndoes) {
  const FailedLoad &row = GetParam();
  row.arrange();
  EXPECT_EQ(load_fails(VORIT_RECV_SO, "gpio_in_pin=5 sense=1"), row.result);
  EXPECT_EQ(vsim::log(), row.log);
  EXPECT_EQ(vsim::allocations_outstanding(), 0u);
  EXPECT_FALSE(vsim::device_exists(kDev));
  EXPECT_FALSE(vsim::gpio_requested(kPin));
}

INSTANTIATE_TEST_SUITE_P(
    Receiver, ReceiverFailedLoad,
    ::testing::Values(
        FailedLoad{.name = "NoMemoryForTheBuffer",
                   .arrange = [] { vsim::fail_allocation(1); },
                   .result = -12,
                   .log = {}},
        FailedLoad{.name = "PinWithoutAnInterrupt",
                   .arrange = [] { vsim::gpio_remove_irq(kPin); },
                   .result = -1,
                   .log = {at_level(0, "vorit-receiver: to irq -6\n"),
                           at_level(6, "vorit recv init gpio failed\n")}},
        FailedLoad{.name = "InterruptRecordWithoutAChip",
                   .arrange = [] { vsim::gpio_remove_irq_chip(kPin); },
                   .result = -1,
                   .log = {at_level(0, "vorit-receiver: to irq 45\n"),
                           at_level(6, "vorit recv init gpio failed\n")}}),
    RowName());

}  // namespace

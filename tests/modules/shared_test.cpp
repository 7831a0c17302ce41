// SPDX-License-Identifier: GPL-2.0-only
// What both modules do alike, run on each: loading with and without a pin,
// the parameter listing, the failed loads and what they undo, a refused
// device registration, debug lines switched at run time, and the ioctl
// requests that are not theirs.
#include <sys/ioctl.h>

#include "sim_test.h"
#include "vorit_ir.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

using Lines = std::vector<std::string>;
using Params = std::vector<std::pair<std::string, std::string>>;

std::string timing_line(const std::string &prefix) {
  return at_level(0, prefix +
                         "in init_timing_params, freq=38000 pulse=13157, "
                         "space=13158\n");
}

std::string cleaned_up_line(const std::string &prefix) {
  return at_level(0, prefix + "\0016" + prefix + "cleaned up module\n");
}

// The receiver on pin 5 with its polarity given, so that no detection runs.
struct Receiver {
  static constexpr const char *kObject = VORIT_RECV_SO;
  static constexpr const char *kDev = VORIT_RECEIVER_PATH;
  static constexpr const char *kPrefix = "vorit-receiver: ";
  static constexpr unsigned kPin = 5;
  static constexpr const char *kPinParam = "gpio_in_pin";
  static constexpr const char *kOnPin = "gpio_in_pin=5 sense=1";
  static Lines modinfo() {
    return {"parmtype=debug:bool",
            "parmtype=sense:bool",
            "parmtype=gpio_in_pin:int",
            "parmtype=storm_guard:bool",
            "license=GPL",
            "name=vorit_recv"};
  }
  static Params defaults() {
    return {{"debug", "Y"},
            {"sense", "-1"},
            {"gpio_in_pin", "-1"},
            {"storm_guard", "N"}};
  }
  static Lines read_only() { return {"sense", "gpio_in_pin", "storm_guard"}; }
  static Lines held_pin_lines() {
    return {at_level(1, "can not claim input pin 5\n"),
            at_level(6, "vorit recv init gpio failed\n")};
  }
  static Lines direction_refused_lines() {
    return {"gpio_remote module: failed to set GPIO to input\n",
            at_level(6, "vorit recv init gpio failed\n")};
  }
  static std::string open_line() { return "open vorit-recv device\n"; }
  // The receiver takes no request, the transmitter's neither.
  static std::vector<unsigned long> foreign_requests() {
    return {VORIT_SET_SEND_CARRIER, VORIT_SET_SEND_DUTY_CYCLE};
  }
  // With debug set, an open and a release of the device on the pin.
  static Lines open_close_debug_lines() {
    return {open_line(), timing_line(kPrefix),
            at_level(0, "vorit-receiver: Interrupt 45 obtained\n"),
            at_level(0, "vorit-receiver: vorit-receiver: freed IRQ 45\n")};
  }
};

// The transmitter on pin 9.
struct Transmitter {
  static constexpr const char *kObject = VORIT_SEND_SO;
  static constexpr const char *kDev = VORIT_SENDER_PATH;
  static constexpr const char *kPrefix = "vorit-sender: ";
  static constexpr unsigned kPin = 9;
  static constexpr const char *kPinParam = "gpio_out_pin";
  static constexpr const char *kOnPin = "gpio_out_pin=9";
  static Lines modinfo() {
    return {"parmtype=debug:bool",
            "parmtype=invert:bool",
            "parmtype=gpio_out_pin:int",
            "parmtype=softcarrier:bool",
            "parmtype=clocked_carrier:bool",
            "license=GPL",
            "name=vorit_send"};
  }
  static Params defaults() {
    return {{"debug", "Y"},
            {"invert", "N"},
            {"gpio_out_pin", "-1"},
            {"softcarrier", "Y"},
            {"clocked_carrier", "N"}};
  }
  static Lines read_only() {
    return {"invert", "gpio_out_pin", "softcarrier", "clocked_carrier"};
  }
  static Lines held_pin_lines() {
    return {at_level(1, "can not claim out pin 9\n"),
            at_level(6, "vorit send init gpio failed\n")};
  }
  static Lines direction_refused_lines() {
    return {"gpio_remote module: failed to set GPIO to ouput\n",
            at_level(6, "vorit send init gpio failed\n")};
  }
  static std::string open_line() { return "open vorit-send device\n"; }
  static std::vector<unsigned long> foreign_requests() { return {}; }
  static Lines open_close_debug_lines() {
    return {open_line(), timing_line(kPrefix)};
  }
};

template <typename M>
class ModuleTest : public SimTest {
 protected:
  // Opens and releases the device once.
  void open_and_close() {
    int fd = dev_open(M::kDev);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(dev_close(fd), 0);
  }
};

using Modules = ::testing::Types<Receiver, Transmitter>;
class ModuleNames {
 public:
  template <typename M>
  static std::string GetName(int) {
    return std::is_same_v<M, Receiver> ? "Receiver" : "Transmitter";
  }
};
TYPED_TEST_SUITE(ModuleTest, Modules, ModuleNames);

TYPED_TEST(ModuleTest, LoadsWithoutParametersAndListsThem) {
  using M = TypeParam;
  vsim::Module *m = this->load(M::kObject, "");
  EXPECT_THAT(vsim::log(), IsEmpty());
  EXPECT_FALSE(any_line_requested());
  EXPECT_THAT(vsim::events(), IsEmpty()) << "no pin or chip touched";
  EXPECT_TRUE(vsim::device_exists(M::kDev));
  EXPECT_THAT(vsim::modinfo(m), ElementsAreArray(M::modinfo()));
  for (const auto &[param, value] : M::defaults())
    EXPECT_EQ(vsim::param_read(m, param), value) << param;
  for (const std::string &param : M::read_only())
    EXPECT_EQ(vsim::param_write(m, param, "1"), -EACCES) << param;

  EXPECT_EQ(this->unload(m), 0);
  EXPECT_FALSE(vsim::device_exists(M::kDev));
  EXPECT_THAT(vsim::log(), ElementsAre(cleaned_up_line(M::kPrefix)));
}

// -1 is the default "none" and loads quietly; any other number out of range
// (a dynamic GPIO base gives 512 and up) is said to be no pin, where the
// console shows it.
TYPED_TEST(ModuleTest, PinOutsideZeroTo127IsNoPin) {
  using M = TypeParam;
  for (const char *pin :
       {"128", "-1", "-2", "-7", "512", "0x200", "-2147483648"}) {
    SCOPED_TRACE(pin);
    vsim::clear_log();
    vsim::Module *m =
        this->load(M::kObject, std::string(M::kPinParam) + "=" + pin);
    const std::string said = std::string(M::kPrefix) + M::kPinParam + " " +
                             (std::string(pin) == "0x200" ? "512" : pin) +
                             " is out of range (0 to 127): no pin\n";
    if (std::string(pin) == "-1") {
      EXPECT_THAT(vsim::log(), IsEmpty());
    } else {
      EXPECT_THAT(vsim::log(), ElementsAre(at_level(4, said)));
    }
    EXPECT_FALSE(any_line_requested());
    for (const auto &[param, value] : M::defaults()) {
      if (param != M::kPinParam) {
        EXPECT_EQ(vsim::param_read(m, param), value) << param;
      }
    }
    this->open_and_close();
    EXPECT_EQ(this->unload(m), 0);
    EXPECT_FALSE(any_line_requested());
    EXPECT_THAT(vsim::events(), IsEmpty()) << "no pin or chip touched";
    EXPECT_EQ(vsim::log().back(), cleaned_up_line(M::kPrefix));
  }
}

TYPED_TEST(ModuleTest, HeldPinFailsTheLoad) {
  using M = TypeParam;
  vsim::gpio_hold(M::kPin, "other");
  EXPECT_EQ(this->load_fails(M::kObject, M::kOnPin), -1);
  EXPECT_THAT(vsim::log(), ElementsAreArray(M::held_pin_lines()));
  EXPECT_EQ(vsim::gpio_label(M::kPin), "other") << "left to its holder";
  EXPECT_FALSE(vsim::device_exists(M::kDev));
  EXPECT_EQ(vsim::allocations_outstanding(), 0u);
}

TYPED_TEST(ModuleTest, RefusedDirectionFailsTheLoadAndFreesThePin) {
  using M = TypeParam;
  vsim::gpio_fail_direction(M::kPin, -5);
  EXPECT_EQ(this->load_fails(M::kObject, M::kOnPin), -1);
  EXPECT_THAT(vsim::log(), ElementsAreArray(M::direction_refused_lines()));
  EXPECT_FALSE(vsim::gpio_requested(M::kPin));
  EXPECT_FALSE(vsim::device_exists(M::kDev));
  EXPECT_EQ(vsim::allocations_outstanding(), 0u);
}

TYPED_TEST(ModuleTest, RefusedRegistrationStillLoads) {
  using M = TypeParam;
  vsim::refuse_next_misc_register(-16);
  vsim::Module *m = this->load(M::kObject, M::kOnPin);
  EXPECT_EQ(vsim::log().back(), at_level(6, "register device error\n"));
  EXPECT_FALSE(vsim::device_exists(M::kDev));
  EXPECT_TRUE(vsim::gpio_requested(M::kPin));
  vsim::clear_log();
  EXPECT_EQ(this->unload(m), 0);
  EXPECT_FALSE(vsim::gpio_requested(M::kPin));
  EXPECT_THAT(vsim::log(), ElementsAre(cleaned_up_line(M::kPrefix)));
}

TYPED_TEST(ModuleTest, UnloadWaitsForTheDeviceToClose) {
  using M = TypeParam;
  vsim::Module *m = this->load(M::kObject, "");
  int fd = this->dev_open(M::kDev);
  EXPECT_EQ(vsim::unload(m), -11);
  EXPECT_TRUE(vsim::device_exists(M::kDev));
  EXPECT_EQ(this->dev_close(fd), 0);
}

TYPED_TEST(ModuleTest, DebugSwitchedAtRunTime) {
  using M = TypeParam;
  vsim::Module *m = this->load(M::kObject, std::string(M::kOnPin) + " debug=0");
  EXPECT_THAT(vsim::log(), IsEmpty());
  this->open_and_close();
  EXPECT_THAT(vsim::log(), ElementsAre(M::open_line()));

  // Read afresh at each use.
  EXPECT_EQ(vsim::param_write(m, "debug", "1\n"), 0);
  vsim::clear_log();
  this->open_and_close();
  EXPECT_THAT(vsim::log(), ElementsAreArray(M::open_close_debug_lines()));

  EXPECT_EQ(vsim::param_write(m, "debug", "N"), 0);
  vsim::clear_log();
  this->open_and_close();
  EXPECT_EQ(this->unload(m), 0);
  EXPECT_THAT(vsim::log(), ElementsAre(M::open_line())) << "unload is quiet";
  EXPECT_FALSE(vsim::gpio_requested(M::kPin));
}

// Other requests than its own: the kernel's own name for the carrier
// request (LIRC_SET_SEND_CARRIER), a number of our type that no request has,
// and, for the receiver, the transmitter's.
TYPED_TEST(ModuleTest, ForeignIoctlRequestsAreRefused) {
  using M = TypeParam;
  this->load(M::kObject, M::kOnPin);
  int fd = this->dev_open(M::kDev);
  vsim::clear_log();
  vsim::clear_events();
  std::vector<unsigned long> requests = M::foreign_requests();
  requests.push_back(_IOW('i', 0x13, uint32_t));
  requests.push_back(VORIT_IOW_U32(0x15u));
  uint32_t value = 38000;
  for (unsigned long request : requests) {
    SCOPED_TRACE(request);
    EXPECT_ERRNO(vsim::dev_ioctl(fd, request, &value), ENOTTY);
  }
  EXPECT_THAT(vsim::log(), IsEmpty());
  EXPECT_THAT(vsim::events(), IsEmpty());
}

}  // namespace

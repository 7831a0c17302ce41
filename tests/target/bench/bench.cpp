// SPDX-License-Identifier: GPL-2.0-only
// The benchmark's guest program: guest instructions per received edge and
// per pin write of our modules against the baselines of this folder, written
// straight against the kernel API, the carrier and bursts each transmitter
// puts out, and how long a long train keeps interrupts off. Under -icount guest
// time counts instructions, so the figures are exact and the same on every run.
// Lines start with "bench: ".
#include "harness.h"
#include "ir.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace
{
// Every interval of a batch passes the noise filter at once, so a handler
// that records stores one sample per edge, and a batch fits the buffer.
constexpr unsigned kBatches = 5, kBatchEdges = 200;
constexpr uint32_t kIntervalUs = 301;
// The busy-wait of each carrier half, as both transmitters compute it.
constexpr unsigned kHalfUs = kCarrierPeriodNs / 2 / 1000;
constexpr uint32_t kBurstUs[] = {560, 9000};

struct Clock {
	double insn_ns;	  // one instruction
	double udelay_ns; // udelay(kHalfUs), its call included
};

// Mean instructions per edge in the GPIO block's dispatch of the edge
// interrupt: from the dispatch's call of the kernel's interrupt handling to
// its return, so the kernel's own dispatch is inside; the null handler's
// figure is that dispatch alone.
double edge_cost(const Clock &clk, const std::string &module,
		 const std::string &params, const char *dev, bool records)
{
	Vgpio vg;
	vg.set(kRecvPin, 1);
	Module m(module, "gpio_in_pin=" + std::to_string(kRecvPin) +
				 " sense=1 " + params);
	Fd fd(open_or_fail(dev, O_RDONLY | O_NONBLOCK));
	// An odd count: each batch ends at the idle level it starts from.
	std::vector<uint32_t> durations(kBatchEdges - 1, kIntervalUs);
	size_t samples = 0;
	vg.dispatch_cost();
	for (unsigned b = 0; b < kBatches; b++) {
		vg.replay(kRecvPin, 0, 1000, durations);
		vg.replay_wait();
		samples += read_samples(fd.get()).size();
	}
	vgpio_dispatch_cost c = vg.dispatch_cost();
	std::string what = module + " " + params;
	expect_eq(c.edges, kBatches * kBatchEdges, what + ": edges dispatched");
	expect_eq(samples, records ? size_t(kBatches * kBatchEdges) : 0,
		  what + ": samples");
	return double(c.ns) / clk.insn_ns / c.edges;
}

// Edges per second the whole path serves back to back, while the pin
// changes faster than any handler: every 1 us on a latching chip, which
// raises the next edge as soon as the handler returns (no floor), or every
// 10 us on the paced chip, which keeps 50 us between its steps. Each edge
// served is then one lossless edge of the fastest train the path follows;
// each batch stores fewer samples than the buffer holds.
double capacity(const std::string &module, const std::string &params,
		const char *dev, bool records, unsigned mode)
{
	Vgpio vg;
	vg.set(kRecvPin, 1);
	Module m(module, "gpio_in_pin=" + std::to_string(kRecvPin) +
				 " sense=1 " + params);
	Fd fd(open_or_fail(dev, O_RDONLY | O_NONBLOCK));
	std::vector<uint32_t> d(mode == VGPIO_LATCHED ? 800 : 1024,
				mode == VGPIO_LATCHED ? 1 : 10);
	uint64_t cycles = 0;
	int64_t ns = 0;
	std::string what = module + " " + params + ": ";
	for (unsigned b = 0; b < kBatches; b++) {
		vg.replay(kRecvPin, 0, 1000, d, mode);
		vgpio_edges e;
		std::vector<int64_t> times;
		while (!vg.replay_ended(e, times)) {
		}
		expect(e.delivered > 1 && e.coalesced > 0,
		       what + "the path kept up with the storm");
		cycles += e.delivered - 1;
		ns += times.back() - times.front();
		size_t samples = read_samples(fd.get()).size();
		expect_eq(samples, records ? size_t(e.delivered) : 0,
			  what + "samples of a batch");
		expect(samples < VORIT_RECEIVER_CAPACITY,
		       what + "a batch filled the buffer");
	}
	return cycles * 1e9 / double(ns);
}

struct Transmit {
	double write_insn; // per pin write, the busy-wait not counted
	double carrier_hz;
	double burst_us[2];
};

Transmit transmit(const Clock &clk, const std::string &module, const char *dev,
		  const std::string &params = "")
{
	Vgpio vg;
	Module m(module, "gpio_out_pin=" + std::to_string(kSendPin) + params);
	Fd fd(open_or_fail(dev, O_WRONLY));
	Transmit t = {};
	for (size_t k = 0; k < 2; k++) {
		vg.capture();
		expect_eq(result(write(fd.get(), &kBurstUs[k], 4)), 4l,
			  module + ": write");
		std::vector<Burst> b = bursts(vg.capture(), 0);
		expect_eq(b.size(), size_t(1), module + ": bursts");
		t.burst_us[k] = (b[0].end_ns - b[0].start_ns) / 1000.0;
		// Every half but the last, which ends after the loop.
		const std::vector<int64_t> &h = b[0].halves_ns;
		expect(h.size() > 2, module + ": too few carrier halves");
		int64_t sum = 0;
		for (size_t i = 0; i + 1 < h.size(); i++)
			sum += h[i];
		double half_ns = double(sum) / double(h.size() - 1);
		t.write_insn = (half_ns - clk.udelay_ns) / clk.insn_ns;
		t.carrier_hz = 1e9 / (2 * half_ns);
	}
	return t;
}

// From the write of a 500000 us carrier burst to the delivery of a timer
// due 5 ms after it: how long interrupts stay off. (The capture cannot
// hold such a train's 38 000 writes, but the block times each one alike,
// logged or not, so every write costs what it does in the figures above;
// the write call comes a few microseconds before the first of them.)
int64_t irqs_off_ns(const std::string &params)
{
	constexpr uint32_t train_us = 500000;
	Module m("vorit_send",
		 "gpio_out_pin=" + std::to_string(kSendPin) + params);
	Fd fd(open_or_fail("/dev/vorit-sender", O_WRONLY));
	// The timer: a replay's level change on an unused input line, from a
	// hard-interrupt timer.
	int vfd = open_or_fail("/dev/vgpio", O_RDWR);
	uint32_t after_us = 1;
	vgpio_replay r = {
		kRecvPin,    1, 5000, 1, reinterpret_cast<uintptr_t>(&after_us),
		VGPIO_PACED, 1};
	int64_t start = now_ns();
	expect(ioctl(vfd, VGPIO_REPLAY, &r) == 0, "vgpio replay");
	expect_eq(result(write(fd.get(), &train_us, 4)), 4l, "long write");
	int64_t times[2] = {};
	vgpio_edges e = {};
	e.times = reinterpret_cast<uintptr_t>(times);
	e.max = 2;
	expect(ioctl(vfd, VGPIO_REPLAY_WAIT, &e) == 0, "vgpio replay wait");
	close(vfd);
	return times[0] - start;
}

std::string row(const char *name, double ours, double base, int decimals)
{
	char b[128];
	if (ours < 0)
		snprintf(b, sizeof(b), "bench: %-30s %9s %9.*f", name, "",
			 decimals, base);
	else
		snprintf(b, sizeof(b), "bench: %-30s %9.*f %9.*f %7.3f", name,
			 decimals, ours, decimals, base, ours / base);
	return b;
}

void bench()
{
	Clock clk;
	{
		Vgpio vg;
		vgpio_clock_cost c = vg.clock_cost(kHalfUs);
		clk = {double(c.insns_ns) / c.insns, double(c.udelay_ns)};
	}
	utsname u = {};
	uname(&u);
	char b[128];
	snprintf(b, sizeof(b), "bench: Linux %s, %.3f ns per guest instruction",
		 u.release, clk.insn_ns);
	report(b);

	const char ours_rx[] = "/dev/vorit-receiver";
	const char base_rx[] = "/dev/bench-receiver";
	double rx_ours = edge_cost(clk, "vorit_recv", "debug=0", ours_rx, true);
	double rx_steps =
		edge_cost(clk, "bench_recv", "handler=steps", base_rx, true);
	double rx_minimal =
		edge_cost(clk, "bench_recv", "handler=minimal", base_rx, true);
	double rx_null =
		edge_cost(clk, "bench_recv", "handler=null", base_rx, false);
	double cap[2][3]; // [paced, latched][ours, minimal, steps]
	for (unsigned mode : {VGPIO_PACED, VGPIO_LATCHED}) {
		cap[mode][0] =
			capacity("vorit_recv", "debug=0", ours_rx, true, mode);
		cap[mode][1] = capacity("bench_recv", "handler=minimal",
					base_rx, true, mode);
		cap[mode][2] = capacity("bench_recv", "handler=steps", base_rx,
					true, mode);
	}
	Transmit tx_ours = transmit(clk, "vorit_send", "/dev/vorit-sender");
	Transmit tx_clocked = transmit(clk, "vorit_send", "/dev/vorit-sender",
				       " clocked_carrier=1");
	Transmit tx_base = transmit(clk, "bench_send", "/dev/bench-sender");
	double off_ms[2] = {irqs_off_ns("") / 1e6,
			    irqs_off_ns(" clocked_carrier=1") / 1e6};

	snprintf(b, sizeof(b), "bench: %-30s %9s %9s %7s", "", "ours",
		 "baseline", "ratio");
	report(b);
	report(row("instructions per edge", rx_ours, rx_steps, 1));
	report(row("  handler only (dispatch off)", rx_ours - rx_null,
		   rx_steps - rx_null, 1));
	report(row("  minimal handler (floor)", -1, rx_minimal, 1));
	report(row("  null handler (dispatch)", -1, rx_null, 1));
	snprintf(b, sizeof(b), "bench: %-30s %9s %9s %7s", "", "ours",
		 "minimal", "ratio");
	report(b);
	report(row("edges/s served, no floor", cap[VGPIO_LATCHED][0],
		   cap[VGPIO_LATCHED][1], 0));
	report(row("  baseline (steps)", cap[VGPIO_LATCHED][2],
		   cap[VGPIO_LATCHED][1], 0));
	report(row("edges/s served, 50 us floor", cap[VGPIO_PACED][0],
		   cap[VGPIO_PACED][1], 0));
	report(row("  baseline (steps)", cap[VGPIO_PACED][2],
		   cap[VGPIO_PACED][1], 0));
	snprintf(b, sizeof(b), "bench: %-30s %9s %9s %7s", "", "ours",
		 "baseline", "ratio");
	report(b);
	report(row("instructions per pin write", tx_ours.write_insn,
		   tx_base.write_insn, 1));
	report(row("carrier frequency, Hz", tx_ours.carrier_hz,
		   tx_base.carrier_hz, 0));
	report(row("  clocked_carrier=1", tx_clocked.carrier_hz,
		   tx_base.carrier_hz, 0));
	for (size_t k = 0; k < 2; k++) {
		std::string name =
			std::to_string(kBurstUs[k]) + " us burst lasts, us";
		report(row(name.c_str(), tx_ours.burst_us[k],
			   tx_base.burst_us[k], 1));
		report(row("  clocked_carrier=1", tx_clocked.burst_us[k],
			   tx_base.burst_us[k], 1));
	}
	snprintf(b, sizeof(b),
		 "bench: interrupts off for a 500000 us train: %.3f ms, "
		 "%.3f ms with clocked_carrier=1",
		 off_ms[0], off_ms[1]);
	report(b);
}
} // namespace

int main()
{
	try {
		bench();
	} catch (const Failure &f) {
		report("FAIL bench: " + f.what);
		return 1;
	}
	return 0;
}

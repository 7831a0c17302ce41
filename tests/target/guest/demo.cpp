// SPDX-License-Identifier: GPL-2.0-only
// The live demonstration: one frame through each module and rtsmon's chip
// check, told on the console.
#include "demo.h"

#include "harness.h"
#include "ir.h"
#include "nec.h"
#include "vorit_ir_tool.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr uint8_t address = 0x59, command = 0x16;

std::string hex(unsigned v)
{
	char b[16];
	snprintf(b, sizeof(b), "0x%02x", v);
	return b;
}

void receive()
{
	Vgpio vg;
	vg.set(kRecvPin, 1);
	std::string params = "gpio_in_pin=" + std::to_string(kRecvPin);
	report("demo: insmod vorit_recv " + params + " (line idles high)");
	Module m("vorit_recv", params);
	Fd fd(open_or_fail(VORIT_RECEIVER_PATH, O_RDONLY | O_NONBLOCK));
	report("demo: a NEC frame, address " + hex(address) + " command " +
	       hex(command) + ", arrives on GPIO " + std::to_string(kRecvPin) +
	       " 30 ms after the open");
	vg.replay(kRecvPin, 0, 30000, nec_frame(address, command));
	vg.replay_wait();
	std::vector<uint32_t> s = read_samples(fd.get());
	report("demo: /dev/vorit-receiver gives " + std::to_string(s.size()) +
	       " samples:");
	for (const Interval &i : sample_intervals(s))
		report(std::string(i.pulse ? "pulse " : "space ") +
		       std::to_string(i.us));
	NecCode c = nec_decode(sample_intervals(s));
	report("demo: decoded: address " + hex(c.address) + " command " +
	       hex(c.command));
}

void transmit()
{
	Vgpio vg;
	std::string params = "gpio_out_pin=" + std::to_string(kSendPin);
	report("demo: insmod vorit_send " + params);
	Module m("vorit_send", params);
	Fd fd(open_or_fail(VORIT_SENDER_PATH, O_WRONLY));
	std::vector<uint32_t> frame = nec_frame(address, command);
	vg.capture();
	ssize_t n = write(fd.get(), frame.data(), frame.size() * 4);
	std::vector<vgpio_event> ev = vg.capture();
	expect(!ev.empty(), "nothing captured");
	std::vector<Burst> b = bursts(ev, 0);
	unsigned cycles = 0;
	for (const Burst &x : b)
		cycles += x.cycles;
	report("demo: wrote the same frame as " + std::to_string(frame.size()) +
	       " durations: write gave " + std::to_string(n));
	report("demo: GPIO " + std::to_string(kSendPin) + " saw " +
	       std::to_string(ev.size()) + " writes over " +
	       std::to_string((ev.back().ns - ev.front().ns) / 1000) +
	       " us: " + std::to_string(b.size()) + " carrier bursts, " +
	       std::to_string(cycles) + " cycles, ending at level " +
	       std::to_string(ev.back().level));
	report("demo: lead burst " + std::to_string(b[0].cycles) +
	       " cycles in " +
	       std::to_string((b[0].end_ns - b[0].start_ns) / 1000) +
	       " us (a cycle is two 13 us waits plus two pin writes)");
	NecCode c = nec_decode(burst_intervals(b));
	report("demo: decoded from the cycle counts: address " +
	       hex(c.address) + " command " + hex(c.command));
}

// vorit-ir: a button press decoded as it arrives, and a code sent.
void tool()
{
	Vgpio vg;
	vg.set(kRecvPin, 1);
	Module rx("vorit_recv", "gpio_in_pin=" + std::to_string(kRecvPin));
	Module tx("vorit_send", "gpio_out_pin=" + std::to_string(kSendPin));
	std::vector<Interval> press;
	for (uint32_t us : nec_frame(address, command))
		press.push_back({press.size() % 2 == 0, us});
	report("demo: vorit-ir receive --decode, while the NEC press arrives "
	       "on GPIO " +
	       std::to_string(kRecvPin) + " again:");
	Run r = tool_receive(vg, press);
	report("demo: " + r.out.substr(0, r.out.find('\n')));
	const ToolCode &code = tool_codes[3];
	report(std::string("demo: vorit-ir send --protocol ") + code.protocol +
	       " --scancode " + scancode_text(code));
	std::vector<Interval> sent = tool_send(code, vg);
	report("demo: GPIO " + std::to_string(kSendPin) + " played " +
	       std::to_string(sent.size() / 2 + 1) +
	       " carrier bursts; the same train into GPIO " +
	       std::to_string(kRecvPin) + ", vorit-ir receive --decode says:");
	r = tool_receive(vg, sent);
	report("demo: " + r.out.substr(0, r.out.find('\n')));
}

void chip_check()
{
	report("demo: rtsmon (malta's /dev/mem reads zeros at the chip's "
	       "name)");
	Run r = run_program("/bin/rtsmon", {});
	report("demo: rtsmon said \"" + r.err.substr(0, r.err.find('\n')) +
	       "\", exit status " + std::to_string(WEXITSTATUS(r.status)));
}
} // namespace

void run_demo(const std::string &guest)
{
	report("demo: the figures below come from " + guest);
	for (void (*step)() : {receive, transmit, tool, chip_check}) {
		try {
			step();
		} catch (const Failure &f) {
			report("FAIL demo: " + f.what);
			return;
		}
	}
	report("demo done");
}

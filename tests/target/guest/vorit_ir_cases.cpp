// SPDX-License-Identifier: GPL-2.0-only
// vorit-ir on the real kernel: every protocol sent through the transmitter
// and decoded back from the captured pins, and frames replayed into the
// receiver decoded while vorit-ir reads it.
#include "cases.h"
#include "decode_cost.h"
#include "vorit_ir_tool.h"
#include "protocol.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
const char tool[] = "/bin/vorit-ir";

// Writes text to a new file.
void create_file(const std::string &path, const std::string &text)
{
	int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	expect(fd >= 0, "create " + path + ": " + strerror(errno));
	ssize_t n = write(fd, text.data(), text.size());
	close(fd);
	expect(n == ssize_t(text.size()), "write " + path);
}

std::string recording(const std::vector<Interval> &iv)
{
	std::string text;
	for (const Interval &i : iv)
		text += std::string(i.pulse ? "pulse " : "space ") +
			std::to_string(i.us) + "\n";
	return text;
}

std::string recording_raw(const std::vector<Interval> &iv)
{
	std::string text;
	for (const Interval &i : iv)
		text += (i.pulse ? "+" : "-") + std::to_string(i.us) + " ";
	return text;
}

std::string what(const ToolCode &c)
{
	return std::string(c.protocol) + " " + scancode_text(c);
}
} // namespace

const std::vector<ToolCode> tool_codes = {
	{"nec", 0x0408},
	{"nec-x", 0x123456},
	{"nec-32", 0x12345678},
	{"rc-5", 0x0a35},
	{"rc-5x-20", 0x0a0c15},
	{"rc-6-0", 0x1234},
	{"rc-6-6a-20", 0x12345},
	{"rc-6-6a-24", 0x123456},
	{"rc-6-6a-32", 0x12345678},
	{"rc-6-mce", 0x800f0412},
	{"sony-12", 0x010015},
	{"sony-15", 0x3a0015},
	{"sony-20", 0x0a3c15},
	{"jvc", 0x1234},
	{"sanyo", 0x123456},
	{"sharp", 0x0a35},
	{"rc-mm-12", 0x123},
	{"rc-mm-24", 0x123456},
	{"rc-mm-32", 0x12345678},
	{"samsung-32", 0x07071d},
	{"samsung-36", 0x070ea1d},
	{"kaseikyo", 0x80123d},
	{"denon", 0x0a35},
	{"rca", 0xa5c},
	{"pulse-distance-16", 0x12f0},
	{"rc-5-sz", 0x2a95},
	{"mcir2-kbd", 0x123456},
	{"mcir2-mse", 0x1abcde},
};

std::string scancode_text(const ToolCode &c)
{
	char b[16];
	snprintf(b, sizeof(b), "0x%x", unsigned(c.scancode));
	return b;
}

std::string decoded_line(const ToolCode &c)
{
	return what(c) + "\n";
}

std::vector<Interval> tool_send(const ToolCode &c, Vgpio &vg)
{
	vg.capture();
	std::string code = scancode_text(c);
	Run r = run_program(tool, {"send", "--protocol", c.protocol,
				   "--scancode", code.c_str()});
	expect(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0,
	       what(c) + ": vorit-ir send: " + r.err);
	std::vector<vgpio_event> ev = vg.capture();
	expect(!ev.empty() && ev.back().level == 0,
	       what(c) + ": the train does not end at the off level");
	return burst_intervals(bursts(ev, 0));
}

namespace
{
// Runs vorit-ir with args and replays the intervals into the loaded
// receiver once it has the device open; its result, and in *latest_ns how
// late the replay's latest edge came.
Run tool_replayed(Vgpio &vg, const std::vector<Interval> &frame,
		  const std::vector<const char *> &args, int64_t *latest_ns)
{
	std::vector<uint32_t> durations;
	for (const Interval &i : frame)
		durations.push_back(i.us);
	// vorit-ir gives up after 500 ms without a sample. An idle guest's
	// clock follows the host's, so a wait that sleeps can lose that much
	// on a loaded host, and the receiver logs its open before the open
	// has armed the pin, which a slow console can make take long: the
	// test stays busy until the pin is armed for both edges, and a frame
	// that still came after vorit-ir had gone is played again to a new
	// vorit-ir.
	for (int attempt = 0;; attempt++) {
		Program rx(tool, args);
		int64_t deadline = now_ns() + 5000000000;
		while (vg.irq_state(kRecvPin) != VGPIO_TRIGGER_BOTH)
			expect(now_ns() < deadline,
			       "vorit-ir " + std::string(args[0]) +
				       " did not open the receiver");
		vg.replay(kRecvPin, 0, 50000, durations);
		std::vector<int64_t> late = vg.replay_wait();
		if (latest_ns)
			*latest_ns = late.empty()
					     ? 0
					     : *std::max_element(late.begin(),
								 late.end());
		if (rx.running())
			return rx.finish();
		Run r = rx.finish();
		expect(attempt == 0,
		       "vorit-ir " + std::string(args[0]) +
			       " ended before the frame did, twice: " + r.out +
			       r.err);
		report("INFO vorit-ir " + std::string(args[0]) +
		       " ended before the replayed frame did; the frame "
		       "is played again");
	}
}
} // namespace

Run tool_receive(Vgpio &vg, const std::vector<Interval> &frame,
		 const char *form, int64_t *latest_ns)
{
	return tool_replayed(vg, frame, {"receive", form, "--timeout", "500"},
			     latest_ns);
}

namespace
{
// Sends every protocol through the transmitter loaded with params, and
// decodes each from the pins with vorit-ir.
void send_and_decode_every_protocol(const std::string &params)
{
	Vgpio vg;
	Module m("vorit_send",
		 "gpio_out_pin=" + std::to_string(kSendPin) + params);
	mkdir("/tmp", 0755);
	for (const ToolCode &c : tool_codes) {
		std::vector<Interval> iv = tool_send(c, vg);
		create_file("/tmp/capture.txt", recording(iv));
		Run r = run_program(tool, {"decode", "/tmp/capture.txt"});
		expect(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0,
		       what(c) + ": vorit-ir decode: " + r.err);
		expect(r.out == decoded_line(c),
		       what(c) + ": decoded as \"" + r.out + "\"");
	}
}
} // namespace

TARGET_CASE(Group::VoritIr, vorit_ir_send_decode_case,
	    "vorit-ir sends every protocol, and decodes it from the pins")
{
	send_and_decode_every_protocol("");
}

TARGET_CASE(Group::VoritIr, vorit_ir_send_clocked_decode_case,
	    "vorit-ir sends every protocol on the clocked carrier, and decodes "
	    "it")
{
	send_and_decode_every_protocol(" clocked_carrier=1");
}

TARGET_CASE(Group::VoritIr, vorit_ir_receive_decode_case,
	    "vorit-ir receive decodes every protocol from the receiver")
{
	Vgpio vg;
	vg.set(kRecvPin, 1);
	Module tx("vorit_send", "gpio_out_pin=" + std::to_string(kSendPin));
	Module rx("vorit_recv",
		  "gpio_in_pin=" + std::to_string(kRecvPin) + " sense=1");
	for (const ToolCode &c : tool_codes) {
		// What our transmitter played is what the receiver gets.
		std::vector<Interval> sent = tool_send(c, vg);
		// On the checks guests a replayed edge now and then comes
		// hundreds of us late, more than a protocol's tolerance: a
		// frame gets a second replay, and the run says so.
		std::string first;
		bool retried = false;
		int64_t late_ns = 0;
		for (int attempt = 0; attempt < 2; attempt++) {
			Run r = tool_receive(vg, sent, "--decode",
					     attempt == 0 ? &late_ns : nullptr);
			expect(WIFEXITED(r.status) &&
				       WEXITSTATUS(r.status) == 0,
			       what(c) + ": vorit-ir receive: " + r.err);
			if (r.out == decoded_line(c))
				break;
			if (attempt == 0) {
				first = r.out;
				retried = true;
				continue;
			}
			// What the receiver made of the same replay, to see
			// why.
			Run raw = tool_receive(vg, sent, "--raw");
			fail(what(c) + ": received as \"" + first +
			     "\", then \"" + r.out + "\"; sent " +
			     recording_raw(sent) + "; received " + raw.out);
		}
		if (retried)
			report("INFO vorit-ir receive: " + what(c) +
			       " decoded at the second replay; the first gave "
			       "\"" +
			       first + "\", its latest edge " +
			       std::to_string(late_ns / 1000) + " us late");
	}
}

TARGET_CASE(Group::VoritIr, vorit_ir_learn_send_remote_case,
	    "vorit-ir learns replayed presses into a remote file, which send "
	    "--remote plays as the same codes, each at its carrier")
{
	struct Learned {
		ToolCode code;
		const char *name;
		const char *line; // in the file
	};
	// Parsed where the format has the protocol, raw where not (jvc).
	const Learned buttons[] = {
		{{"nec", 0x0408}, "Power", "protocol: NEC"},
		{{"rc-5", 0x0a35}, "Mute", "protocol: RC5"},
		{{"sony-12", 0x010015}, "Vol up", "protocol: SIRC"},
		{{"rc-6-0", 0x1234}, "Ok", "protocol: RC6"},
		{{"jvc", 0x1234}, "Jvc", "type: raw"},
	};
	Vgpio vg;
	vg.set(kRecvPin, 1);
	Module tx("vorit_send", "gpio_out_pin=" + std::to_string(kSendPin) +
					" clocked_carrier=1");
	Module rx("vorit_recv",
		  "gpio_in_pin=" + std::to_string(kRecvPin) + " sense=1");
	mkdir("/tmp", 0755);
	unlink("/tmp/learned.ir");
	for (const Learned &b : buttons) {
		// A press as our transmitter plays it, replayed to learn; a
		// replay the checks guest delays past the protocol's tolerance
		// is learned again.
		std::vector<Interval> press = tool_send(b.code, vg);
		Run r;
		for (int attempt = 0; attempt < 2; attempt++) {
			r = tool_replayed(vg, press,
					  {"learn", "--timeout", "1000",
					   "/tmp/learned.ir", b.name},
					  nullptr);
			expect(WIFEXITED(r.status) &&
				       WEXITSTATUS(r.status) == 0,
			       what(b.code) + ": vorit-ir learn: " + r.err);
			std::string file = read_file("/tmp/learned.ir");
			if (file.find(std::string("name: ") + b.name + "\n" +
				      (strcmp(b.line, "type: raw") == 0
					       ? ""
					       : "type: parsed\n") +
				      b.line) != std::string::npos)
				break;
			expect(attempt == 0, what(b.code) + ": learned as " +
						     file + "(" + r.err + ")");
			report("INFO vorit-ir learn: " + what(b.code) +
			       " learned again: " + r.err);
			// The file without the button learned wrong.
			create_file("/tmp/learned.ir",
				    file.substr(0, file.rfind("#\nname: ")));
		}
	}
	for (const Learned &b : buttons) {
		vg.capture();
		Run r = run_program(tool,
				    {"send", "--remote", "/tmp/learned.ir",
				     "--button", b.name});
		expect(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0,
		       what(b.code) + ": vorit-ir send --remote: " + r.err);
		std::vector<vgpio_event> ev = vg.capture();
		std::vector<Burst> sent = bursts(ev, 0);
		expect(!sent.empty(), what(b.code) + ": nothing sent");
		// The carrier: the protocol's own (jvc's recording at the
		// 38 kHz a learned raw button is written with).
		ir::Protocol p;
		expect(ir::protocol_from_name(b.code.protocol, &p),
		       b.code.protocol);
		int64_t ns = 0, cycles = 0;
		for (const Burst &x : sent) {
			ns += x.end_ns - x.start_ns;
			cycles += x.cycles;
		}
		int64_t hz = cycles * 1000000000 / ns;
		int64_t want = ir::carrier_hz(p);
		expect(hz > want * 97 / 100 && hz < want * 103 / 100,
		       what(b.code) + ": sent at " + std::to_string(hz) +
			       " Hz, not " + std::to_string(want));
		create_file("/tmp/capture.txt",
			    recording(burst_intervals(sent)));
		r = run_program(tool, {"decode", "/tmp/capture.txt"});
		expect(r.out == decoded_line(b.code),
		       what(b.code) + ": sent as \"" + r.out + "\"");
	}
}

// A benchmark, not a check of its figure: on the timing guests, at about the
// router's speed.
TARGET_CASE(Group::Timing, vorit_ir_decode_cost_case,
	    "vorit-ir decode's cost per frame")
{
	// One recording of many frames, and one of none: the difference is
	// what decoding the frames cost, text reading included.
	Vgpio vg;
	Module m("vorit_send", "gpio_out_pin=" + std::to_string(kSendPin));
	mkdir("/tmp", 0755);
	const ToolCode &c = tool_codes[0];
	std::string frame = recording(tool_send(c, vg)) + "space 40000\n";
	const int frames = 200;
	std::string many;
	for (int i = 0; i < frames; i++)
		many += frame;
	create_file("/tmp/many.txt", many);
	create_file("/tmp/none.txt", "");
	int64_t t[3];
	t[0] = now_ns();
	Run none = run_program(tool, {"decode", "/tmp/none.txt"});
	t[1] = now_ns();
	Run all = run_program(tool, {"decode", "/tmp/many.txt"});
	t[2] = now_ns();
	expect(none.out.empty(), "frames in an empty recording");
	size_t lines = 0;
	for (char ch : all.out)
		lines += ch == '\n';
	// The first is a press; the rest follow within the gap: repeats.
	expect_eq(lines, size_t(frames), "frames decoded");
	int64_t per_frame = ((t[2] - t[1]) - (t[1] - t[0])) / frames;
	int64_t ns = ns_per_instruction();
	report("INFO vorit-ir decode: " + std::to_string(frames) + " " +
	       c.protocol + " frames from text, " +
	       std::to_string(per_frame / ns) +
	       " guest instructions per decoded frame (" +
	       std::to_string(per_frame / 1000) + " us at " +
	       std::to_string(ns) + " ns per instruction)");
}

namespace
{
// The guest instructions a run of vorit-ir COMMAND FILE costs beyond that of
// an empty file, per line of the text. No frame is decoded and nothing is
// sent: send, with no transmitter loaded, reads the whole recording into
// its train before it finds none.
int64_t cost_per_line(const char *command, const std::string &line, int lines)
{
	std::string text;
	for (int i = 0; i < lines; i++)
		text += line;
	create_file("/tmp/lines.txt", text);
	create_file("/tmp/none.txt", "");
	int64_t t0 = now_ns();
	Run none = run_program(tool, {command, "/tmp/none.txt"});
	int64_t t1 = now_ns();
	Run all = run_program(tool, {command, "/tmp/lines.txt"});
	int64_t t2 = now_ns();
	expect(none.out.empty() && all.out.empty(), "frames in lines of none");
	return ((t2 - t1) - (t1 - t0)) / lines / ns_per_instruction();
}
} // namespace

// A benchmark, not a check of its figure: what reading text costs, with
// lines that hold no interval, lines of intervals read into a train, and
// lines of intervals that make no frame through the decoder.
TARGET_CASE(Group::Timing, vorit_ir_text_line_cost_case,
	    "vorit-ir's cost per text line")
{
	mkdir("/tmp", 0755);
	expect(access(VORIT_SENDER_PATH, F_OK) != 0,
	       "no transmitter, so that send only reads");
	const int lines = 20000;
	int64_t comment = cost_per_line("decode", "# no frame here\n", lines);
	int64_t read =
		cost_per_line("send", "pulse 560\nspace 20000\n", lines / 2) /
		2;
	int64_t space = cost_per_line("decode", "space 40000\n", lines);
	report("INFO vorit-ir text: " + std::to_string(comment) +
	       " guest instructions per comment line, " + std::to_string(read) +
	       " per \"pulse N\"/\"space N\" line read (send), " +
	       std::to_string(space) + " per \"space 40000\" line decoded, " +
	       std::to_string(lines) + " lines");
}

// A benchmark: the decoder's cost per frame of each protocol from the
// receiver's sample words, as receive --decode and watch feed it, without
// the reads.
TARGET_CASE(Group::Timing, vorit_ir_word_decode_cost_case,
	    "vorit-ir's decoder cost per frame from sample words")
{
	std::string line = "INFO vorit-ir decoder, guest instructions per "
			   "frame from sample words:";
	for (const ToolCode &c : tool_codes)
		line += " " + std::string(c.protocol) + " " +
			std::to_string(
				codec_frame_cost(c.protocol, c.scancode));
	report(line);
}

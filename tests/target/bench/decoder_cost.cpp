// SPDX-License-Identifier: GPL-2.0-only
// The decoder costs' guest program (scripts/bench-target.sh runs it on the
// oracle guests): guest instructions per frame of vorit-ir's decoder from the
// receiver's sample words, against the kernel's own decoders fed the same
// nominal frames through rc-loopback. Like for like: the kernel with the
// decoders of vorit-ir's protocol families enabled, vorit-ir with all of its
// own. Lines start with "bench: ".
//
// The kernel decodes in a thread of its own after the write that plays a
// frame, so its side is the processor time of every task (the kernel's
// threads included, and what interrupts take from them) while the frames
// play and are handled: with the decoders enabled less with none, which
// leaves what the decoders and their reports cost. The median of several
// runs of each, so that the kernel's own periodic work drops out.
#include "decode_cost.h"
#include "harness.h"
#include "oracle.h"
#include "oracle_rows.h"

#include "../../../include/vorit_ir.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <set>
#include <sys/utsname.h>

namespace
{
// Frames written per run, each a write of its own, and runs per setting.
constexpr int frames_per_run = 20, runs = 5;

// The processor time every task has had so far, in ns.
int64_t tasks_cpu_ns()
{
	DIR *proc = opendir("/proc");
	expect(proc != nullptr, "opendir /proc");
	int64_t sum = 0;
	while (dirent *e = readdir(proc)) {
		pid_t pid = atoi(e->d_name);
		clockid_t clock;
		timespec t;
		// A task that ended meanwhile has nothing more to add.
		if (pid > 0 && !clock_getcpuclockid(pid, &clock) &&
		    !clock_gettime(clock, &t))
			sum += int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
	}
	closedir(proc);
	return sum;
}

// The processor time of playing the frames with these decoders enabled
// until the kernel has reported them; checks what it reported.
int64_t run_cpu_ns(oracle::Loopback &lb, const std::vector<uint32_t> &train,
		   const char *decoders, const oracle::Row &r)
{
	lb.set_decoders(decoders);
	lb.take_decodes(0);
	int64_t t0 = tasks_cpu_ns();
	for (int i = 0; i < frames_per_run; i++)
		lb.play(train);
	// The kernel's timeout after each write ends the frame at once; the
	// decoding thread has long run by then.
	sleep_ms(100);
	int64_t t1 = tasks_cpu_ns();
	std::vector<oracle::KernelDecode> got = lb.take_decodes(0);
	bool none = std::string(decoders) == "none";
	std::string what =
		r.protocol + std::string(" frames, decoders ") + decoders;
	expect_eq(got.size(), size_t(none ? 0 : frames_per_run),
		  what + ": decoded");
	for (const oracle::KernelDecode &d : got)
		expect(d.scancode == r.scancode,
		       what + ": the kernel decoded " + oracle::decode_text(d));
	return t1 - t0;
}

int64_t median(std::vector<int64_t> v)
{
	std::sort(v.begin(), v.end());
	return v[v.size() / 2];
}

struct Cost {
	int64_t ours, kernel;
};

// Both decoders' instructions per frame of the code's nominal frame.
Cost decoder_cost(oracle::Loopback &lb, const oracle::Row &r)
{
	std::vector<uint32_t> words = frame_words(r.protocol, r.scancode);
	std::vector<uint32_t> train; // the frame, without the silence after
	for (size_t i = 0; i + 1 < words.size(); i++)
		train.push_back(words[i] & VORIT_SAMPLE_DURATION_MASK);
	std::vector<int64_t> off, on;
	for (int i = 0; i < runs; i++) {
		off.push_back(run_cpu_ns(lb, train, "none", r));
		on.push_back(run_cpu_ns(lb, train, oracle::shared_decoders, r));
	}
	double ns = double(median(on) - median(off)) / frames_per_run;
	return {codec_frame_cost(r.protocol, r.scancode),
		int64_t(ns / double(ns_per_instruction()) + 0.5)};
}

void run()
{
	utsname u = {};
	uname(&u);
	oracle::Loopback lb;
	char b[200];
	snprintf(b, sizeof b,
		 "bench: Linux %s, decoder cost per frame, guest instructions "
		 "(the kernel's decoders: %s)",
		 u.release, oracle::shared_decoders);
	report(b);
	snprintf(b, sizeof b, "bench: %-30s %9s %9s %7s", "protocol",
		 "vorit-ir", "kernel", "ratio");
	report(b);
	// One frame a protocol: the first code of its rows, of the protocols
	// whose kernel decoder is among those measured.
	std::set<std::string> seen;
	std::string measured = std::string(" ") + oracle::shared_decoders + " ";
	for (const oracle::Row &r : oracle::rows) {
		const oracle::KernelProtocol *kp =
			oracle::kernel_protocol(r.protocol);
		if (r.known || r.toggle || r.kernel || !kp ||
		    measured.find(std::string(" ") + kp->decoder + " ") ==
			    std::string::npos ||
		    !seen.insert(r.protocol).second)
			continue;
		Cost c = decoder_cost(lb, r);
		snprintf(b, sizeof b, "bench: %-30s %9lld %9lld %7.2f",
			 r.protocol, (long long)c.ours, (long long)c.kernel,
			 double(c.ours) / double(c.kernel));
		report(b);
	}
}
} // namespace

int main()
{
	try {
		run();
	} catch (const Failure &f) {
		report("FAIL bench: " + f.what);
		return 1;
	}
	return 0;
}

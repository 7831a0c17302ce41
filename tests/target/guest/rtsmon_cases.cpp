// The cross-built rtsmon on the emulated board, whose /dev/mem reads zeros
// where the chip's name should be.
#include "cases.h"

#include "harness.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
struct Run {
	int status;
	std::string out, err;
};

// Runs /bin/rtsmon with the arguments; killed when it outlives 10 s.
Run rtsmon(const std::vector<const char *> &args)
{
	int out[2], err[2];
	expect(!pipe(out) && !pipe(err), "pipe");
	pid_t pid = fork();
	expect(pid >= 0, "fork");
	if (!pid) {
		dup2(out[1], 1);
		dup2(err[1], 2);
		std::vector<const char *> argv = {"rtsmon"};
		argv.insert(argv.end(), args.begin(), args.end());
		argv.push_back(nullptr);
		alarm(10);
		execv("/bin/rtsmon", const_cast<char **>(argv.data()));
		_exit(127);
	}
	close(out[1]);
	close(err[1]);
	// Small outputs: the pipes hold them until the program ends.
	int status;
	waitpid(pid, &status, 0);
	return {status, read_all(out[0]), read_all(err[0])};
}

void expect_fatal(const Run &r, const std::string &line)
{
	expect(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 1,
	       "exit status " + std::to_string(r.status) + ", want 1");
	expect(r.out.empty(), "standard output: " + r.out);
	expect(r.err == line,
	       "standard error: \"" + r.err + "\", want \"" + line + "\"");
}
} // namespace

void rtsmon_too_many_arguments_case()
{
	expect_fatal(rtsmon({"1", "2"}), "too many arguments.\n");
	expect_fatal(rtsmon({"1", "2", "3"}), "too many arguments.\n");
}

void rtsmon_unknown_chip_case()
{
	expect_fatal(rtsmon({}), "unknown chip: 00000000/00000000\n");
	expect_fatal(rtsmon({"5"}), "unknown chip: 00000000/00000000\n");
}

/* SPDX-License-Identifier: GPL-2.0-only */
// A program of the guest run to its end, with what it printed.
#ifndef HARNESS_PROGRAM_H
#define HARNESS_PROGRAM_H

#include <string>
#include <sys/types.h>
#include <vector>

struct Run {
	int status; // as waitpid gives it
	std::string out, err;
};
// A program started with the arguments, killed when it outlives 10 s;
// finish() waits for it to end and takes what it printed.
class Program
{
      public:
	Program(const char *path, const std::vector<const char *> &args);
	~Program();
	Program(const Program &) = delete;
	Program &operator=(const Program &) = delete;
	Run finish();
	// Without waiting: true while the program runs.
	bool running();

      private:
	pid_t pid_;
	int out_, err_;
	int status_ = -1; // once running() saw it end
};
// Runs a program to its end.
Run run_program(const char *path, const std::vector<const char *> &args);

#endif

// SPDX-License-Identifier: GPL-2.0-only
#include "program.h"

#include "devices.h"
#include "failure.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

Program::Program(const char *path, const std::vector<const char *> &args)
{
	int out[2], err[2];
	expect(!pipe(out) && !pipe(err), "pipe");
	pid_ = fork();
	expect(pid_ >= 0, "fork");
	if (!pid_) {
		dup2(out[1], 1);
		dup2(err[1], 2);
		std::vector<const char *> argv = {path};
		argv.insert(argv.end(), args.begin(), args.end());
		argv.push_back(nullptr);
		alarm(10);
		execv(path, const_cast<char **>(argv.data()));
		_exit(127);
	}
	close(out[1]);
	close(err[1]);
	out_ = out[0];
	err_ = err[0];
}

Program::~Program()
{
	if (pid_ <= 0)
		return;
	kill(pid_, SIGKILL);
	waitpid(pid_, nullptr, 0);
	close(out_);
	close(err_);
}

bool Program::running()
{
	if (status_ == -1 && waitpid(pid_, &status_, WNOHANG) != pid_)
		status_ = -1;
	return status_ == -1;
}

Run Program::finish()
{
	int status = status_;
	if (status == -1)
		waitpid(pid_, &status, 0);
	pid_ = 0;
	// Small outputs: the pipes hold them until the program ends.
	return {status, read_all(out_), read_all(err_)};
}

Run run_program(const char *path, const std::vector<const char *> &args)
{
	return Program(path, args).finish();
}

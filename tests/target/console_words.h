/* SPDX-License-Identifier: GPL-2.0-only */
// A guest program's lines on the console, in the words launcher.sh judges:
// "PASS <case>" or "FAIL <case>: <why>" for each case, and at the end
// "<n> passed, <n> failed". Lines of figures start with "INFO ". For the C
// runner of the router guest and the C++ program of the others alike.
#ifndef CONSOLE_WORDS_H
#define CONSOLE_WORDS_H

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/uio.h>
#include <unistd.h>

// Writes the texts as one line on the console, through the kernel log: one
// write is one record, so the line never interleaves with the kernel's own.
// On standard output when the kernel log cannot take it.
static inline void console_parts(const char *const *texts, int count)
{
	static int kmsg = -2;
	struct iovec iov[8];
	int n = 0;

	if (kmsg == -2)
		kmsg = open("/dev/kmsg", O_WRONLY | O_CLOEXEC);
	iov[n].iov_base = (void *)"<5>";
	iov[n++].iov_len = 3;
	for (int i = 0; i < count && n < 7; i++) {
		iov[n].iov_base = (void *)texts[i];
		iov[n++].iov_len = strlen(texts[i]);
	}
	iov[n].iov_base = (void *)"\n";
	iov[n++].iov_len = 1;
	if (kmsg < 0 || writev(kmsg, iov, n) < 0) {
		fflush(stdout);
		writev(STDOUT_FILENO, iov + 1, n - 1);
	}
}

static inline void console_line(const char *line)
{
	console_parts(&line, 1);
}

// A case's verdict: passed when why is NULL.
static inline void console_case(const char *name, const char *why)
{
	const char *texts[] = {why ? "FAIL " : "PASS ", name, ": ", why};

	console_parts(texts, why ? 4 : 2);
}

static inline void console_summary(int passed, int failed)
{
	char line[48];

	snprintf(line, sizeof(line), "%d passed, %d failed", passed, failed);
	console_line(line);
}

#endif

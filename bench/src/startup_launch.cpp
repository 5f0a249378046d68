// Starts one program and reports the time from just before its start to its first painted
// frame, which the program itself reports on standard output with the monotonic clock.
//
// bench_startup_launch PROGRAM [ARGS...]

#include "bench_support.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

extern char **environ;

int main(int argc, char **argv)
{
    if (argc < 2)
        bench::fail("usage: bench_startup_launch PROGRAM [ARGS...]");

    int out[2];
    if (pipe(out) != 0)
        bench::fail("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    // The program's own diagnostics would only disturb the driver's output.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    const std::int64_t start = bench::monotonicNanos();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[1], &actions, nullptr, argv + 1, environ) != 0)
        bench::fail("cannot start the program");
    close(out[1]);

    QByteArray output;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        output.append(buffer, n);
    }
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);

    const qsizetype tag = output.indexOf("BENCH_RESULT ");
    if (tag < 0)
        bench::fail("the program reported no first frame");
    const qsizetype end = output.indexOf('\n', tag);
    const QJsonObject frame =
        QJsonDocument::fromJson(output.mid(tag + 13, end - tag - 13)).object();
    const std::int64_t painted = frame.value(QStringLiteral("mono_ns")).toString().toLongLong();

    const std::int64_t initialised =
        frame.value(QStringLiteral("static_init_ns")).toString().toLongLong();

    QJsonObject result = frame;
    result.remove(QStringLiteral("mono_ns"));
    result.remove(QStringLiteral("static_init_ns"));
    result.insert(QStringLiteral("first_frame_ms"), double(painted - start) / 1e6);
    // How much of it is the loader: mapping, relocating and initialising shared libraries.
    result.insert(QStringLiteral("libraries_loaded_ms"), double(initialised - start) / 1e6);
    // Peak over the whole life, shutdown included; VmHWM above is the peak up to the frame.
    result.insert(QStringLiteral("maxrss_kb"), qint64(usage.ru_maxrss));
    result.insert(QStringLiteral("exit_status"), WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    bench::printResult(result);
    return 0;
}

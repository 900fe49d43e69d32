// Runs a command beside a PostgreSQL server of its own, for the tests that
// are scripts (tests/support/PostgresServer.h):
//
//   postgres_test_server DATABASE -- COMMAND [ARGUMENTS...]
//
// starts the server, makes DATABASE (owned by bench), runs COMMAND with
// ZAV_TEST_SERVER set to the database's target (bench's password in
// PGPASSFILE), stops the server and exits with COMMAND's status.
#include "tests/support/PostgresServer.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

int main(int argc, char **argv)
{
    if (argc < 4 || std::string(argv[2]) != "--") {
        std::fprintf(stderr, "usage: postgres_test_server DATABASE -- COMMAND [ARGUMENTS...]\n");
        return 2;
    }
    try {
        TPostgresServer &server = TPostgresServer::Shared();
        server.Psql(std::string("CREATE DATABASE ") + argv[1] + " OWNER bench");
        setenv("ZAV_TEST_SERVER", server.Uri(argv[1]).c_str(), 1);
        const pid_t pid = fork();
        if (pid == 0) {
            execvp(argv[3], argv + 3);
            std::perror(argv[3]);
            _exit(127);
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid) return 1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "postgres_test_server: %s\n", failure.what());
        return 1;
    }
}

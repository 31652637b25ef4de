#include "script_runner/bounded_library.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

extern char** environ;

namespace dov {
namespace {

// Everything here is C-style on purpose: Lua's errors leave these frames with a long jump, so
// no frame may hold an object with a destructor, and a child is ended and reaped before any
// error is raised.

// How often a script waiting for its child looks at its run control.
constexpr int child_check_ms = 50;
// What io.popen keeps of a child's output.
constexpr long popen_output_limit = 16L << 20;

// /bin/sh -c `command` in a process group of its own, so that a stop ends all it started.
// Standard input and output are the given descriptors, or the client's where -1. The pid, or
// -1 with errno set.
pid_t spawn_shell(const char* command, int child_in, int child_out) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    if (child_in >= 0) posix_spawn_file_actions_adddup2(&actions, child_in, STDIN_FILENO);
    if (child_out >= 0) posix_spawn_file_actions_adddup2(&actions, child_out, STDOUT_FILENO);
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);  // the client ignores it; a shell pipeline relies on it
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    char shell[] = "/bin/sh";
    char dash_c[] = "-c";
    char* arguments[] = {shell, dash_c, const_cast<char*>(command), nullptr};
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, shell, &actions, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        errno = failed;
        return -1;
    }
    return pid;
}

void end_child_group(pid_t pid, int& status) {
    kill(-pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
}

// Waits on `fd` (the child's pid descriptor or its output) for at most one check period.
void wait_a_moment(int fd) {
    if (fd < 0) {
        usleep(child_check_ms * 1000);
        return;
    }
    pollfd watched{fd, POLLIN, 0};
    poll(&watched, 1, child_check_ms);
}

// Waits until the child ends, its status in `status`; false when the script must stop, which
// first ends the child's process group.
bool wait_for_child(lua_State* L, pid_t pid, int& status) {
    const int pid_fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    bool ended = true;
    for (;;) {
        const pid_t waited = waitpid(pid, &status, WNOHANG);
        if (waited == pid || (waited < 0 && errno != EINTR)) break;
        if (!script_may_go_on(L)) {
            end_child_group(pid, status);
            ended = false;
            break;
        }
        wait_a_moment(pid_fd);
    }
    if (pid_fd >= 0) close(pid_fd);
    return ended;
}

// Raises the stop once the child is gone; never returns.
int raise_stop(lua_State* L) {
    obey_run_control(L);
    return luaL_error(L, "script stopped");
}

// ---- os.execute --------------------------------------------------------------------------------

int script_execute(lua_State* L) {
    const char* command = luaL_optstring(L, 1, nullptr);
    if (!command) {
        lua_pushboolean(L, access("/bin/sh", X_OK) == 0);
        return 1;
    }
    const pid_t pid = spawn_shell(command, -1, -1);
    if (pid < 0) return luaL_fileresult(L, 0, nullptr);
    int status = 0;
    if (!wait_for_child(L, pid, status)) return raise_stop(L);
    errno = 0;  // the status is the result, not an errno
    return luaL_execresult(L, status);
}

// ---- io.popen ----------------------------------------------------------------------------------

// A file handle of the io library, with the child's status for its close. Its user value is
// the command, which a "w" handle runs at its close.
struct ChildStream {
    luaL_Stream stream;
    int status;
};

int close_read_stream(lua_State* L) {
    auto* child = static_cast<ChildStream*>(luaL_checkudata(L, 1, LUA_FILEHANDLE));
    const int status = child->status;
    fclose(child->stream.f);
    give_back_script_file(L);
    errno = 0;
    return luaL_execresult(L, status);
}

// The child reads what the script wrote, then the handle closes.
int close_write_stream(lua_State* L) {
    auto* child = static_cast<ChildStream*>(luaL_checkudata(L, 1, LUA_FILEHANDLE));
    lua_getiuservalue(L, 1, 1);
    const char* command = lua_tostring(L, -1);
    FILE* written = child->stream.f;
    pid_t pid = -1;
    if (fflush(written) == 0 && fseek(written, 0, SEEK_SET) == 0) pid = spawn_shell(command, fileno(written), -1);
    const int spawn_error = errno;
    int status = -1;
    const bool ended = pid < 0 || wait_for_child(L, pid, status);
    fclose(written);
    give_back_script_file(L);
    if (!ended) return raise_stop(L);
    errno = pid < 0 ? spawn_error : 0;
    return luaL_execresult(L, status);
}

// A "w" handle its script never closed, taken by the collector: its command does not run. The
// collector may take it while another script runs, which that command would hold up under a
// run control that never asked for it.
int drop_write_stream(lua_State* L) {
    auto* child = static_cast<ChildStream*>(luaL_checkudata(L, 1, LUA_FILEHANDLE));
    fclose(child->stream.f);
    give_back_script_file(L);
    return 0;
}

// The io library's __gc, its own as upvalue 1, which a "w" handle reaches without its command.
int collect_file_handle(lua_State* L) {
    auto* stream = static_cast<luaL_Stream*>(luaL_testudata(L, 1, LUA_FILEHANDLE));
    if (stream && stream->closef == close_write_stream) stream->closef = drop_write_stream;
    lua_settop(L, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 1, 0);
    return 0;
}

// What reading the child's output came to.
enum class Reading { ended, stopped, too_long, failed };

// Copies the child's output from `from` into `into` until it closes it.
Reading copy_output(lua_State* L, pid_t pid, int from, FILE* into, int& status) {
    char buffer[8192];
    long kept = 0;
    for (;;) {
        const ssize_t got = read(from, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0 && errno == EAGAIN) {
            if (!script_may_go_on(L)) {
                end_child_group(pid, status);
                return Reading::stopped;
            }
            wait_a_moment(from);
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        kept += got;
        if (got < 0 || kept > popen_output_limit ||
            fwrite(buffer, 1, static_cast<std::size_t>(got), into) != static_cast<std::size_t>(got)) {
            end_child_group(pid, status);
            return got < 0 ? Reading::failed : Reading::too_long;
        }
    }
    return wait_for_child(L, pid, status) ? Reading::ended : Reading::stopped;
}

// Runs the child to its end and gives the handle its output to read.
int run_for_reading(lua_State* L, const char* command, ChildStream* child) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return luaL_fileresult(L, 0, command);
    // The child's end blocks as usual.
    fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) & ~O_NONBLOCK);
    const pid_t pid = spawn_shell(command, -1, ends[1]);
    const int spawn_error = errno;
    close(ends[1]);
    if (pid < 0) {
        close(ends[0]);
        errno = spawn_error;
        return luaL_fileresult(L, 0, command);
    }
    const Reading read = copy_output(L, pid, ends[0], child->stream.f, child->status);
    close(ends[0]);
    if (read == Reading::stopped) return raise_stop(L);
    if (read == Reading::too_long) return luaL_error(L, "output of '%s' longer than %d MiB", command, static_cast<int>(popen_output_limit >> 20));
    if (read == Reading::failed || fseek(child->stream.f, 0, SEEK_SET) != 0) return luaL_fileresult(L, 0, command);
    return 1;
}

// io.popen(command [, mode]): a "r" handle reads what the command wrote once it has ended; what
// a "w" handle is given, the command reads when the handle closes. Both wait for the command
// under the run control.
int script_popen(lua_State* L) {
    const char* command = luaL_checkstring(L, 1);
    const char* mode = luaL_optstring(L, 2, "r");
    luaL_argcheck(L, (mode[0] == 'r' || mode[0] == 'w') && mode[1] == '\0', 2, "invalid mode");
    auto* child = static_cast<ChildStream*>(lua_newuserdatauv(L, sizeof(ChildStream), 1));
    child->stream.f = nullptr;
    child->stream.closef = nullptr;  // closed, until the file is there
    child->status = -1;
    luaL_setmetatable(L, LUA_FILEHANDLE);
    lua_pushvalue(L, 1);
    lua_setiuservalue(L, -2, 1);
    if (!take_script_file(L)) {
        errno = EMFILE;
        return luaL_fileresult(L, 0, command);
    }
    child->stream.f = tmpfile();
    if (!child->stream.f) {
        const int failed = errno;
        give_back_script_file(L);
        errno = failed;
        return luaL_fileresult(L, 0, command);
    }
    if (mode[0] == 'w') {
        child->stream.closef = close_write_stream;
        return 1;
    }
    child->stream.closef = close_read_stream;
    return run_for_reading(L, command, child);
}

}  // namespace

void replace_process_functions(lua_State* L) {
    lua_getglobal(L, LUA_OSLIBNAME);
    lua_pushcfunction(L, script_execute);
    lua_setfield(L, -2, "execute");
    lua_pop(L, 1);
    lua_getglobal(L, LUA_IOLIBNAME);
    lua_pushcfunction(L, script_popen);
    lua_setfield(L, -2, "popen");
    lua_pop(L, 1);
    luaL_getmetatable(L, LUA_FILEHANDLE);
    lua_getfield(L, -1, "__gc");
    lua_pushcclosure(L, collect_file_handle, 1);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);
}

}  // namespace dov

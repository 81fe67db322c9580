"""Sessions fed by a pipe or a file: without a terminal, with one, and over ssh."""

import os
import pwd
import random
import socket

import pytest

import programs
from console import ENVIRONMENT, GREETING, PASSWORD, PATIENCE, PROMPT, REFUSAL, SAVE_FILE, RunResult

LOGIN = b"admin\ngateway\n"
LOGGED_IN = GREETING + b"Username: admin\n\n" + PROMPT


def logouts(device):
    return [request["PATH_INFO"] for request in device.requests()].count("logout.cgi")


def test_whole_session_in_order(device):
    device.write("/var/log/cm.log", b"one\ntwo\n")
    device.record_requests(answer=b"#ERRORa#VAL1#MSGno#END\\n", summary=b"VERSION=1\nx=1\n")
    result = device.run(
        LOGIN + b"get sip\nshow cm\nhelp exit\na=1\n\nsave\nshow nothing\nget nothing\nexit\n"
    )
    assert result.output == (
        LOGGED_IN
        + b"get sip\n\nSIP settings\n\nx=1\n\n\n"
        + PROMPT
        + b"show cm\none\ntwo\n"
        + PROMPT
        + b"help exit\n\nexit\t\tExit tessel.\n\n"
        + PROMPT
        + b"a=1\n"
        + PROMPT
        + b"\n"
        + PROMPT
        + b"save\nError in a=1. no\n"
        + PROMPT
        + b"show nothing\nERROR: There is no such log file\n"
        + PROMPT
        + b"get nothing\nERROR: There is no such configuration part\n"
        + PROMPT
        + b"exit\n"
    )
    assert result.errors == b"Password: "
    assert result.status == 0
    assert logouts(device) == 1


def test_end_of_input_logs_out_once_with_status_0(device):
    device.record_requests()
    result = device.run(LOGIN)
    assert (result.output, result.status) == (LOGGED_IN, 0)
    assert logouts(device) == 1


def test_last_line_needs_no_line_feed(device):
    result = device.run(LOGIN + b"show")
    assert result.output == (
        LOGGED_IN + b"show\nERROR: the syntax is: show log_type\n" + PROMPT
    )
    assert result.status == 0


def test_settings_still_pending_at_the_end_are_not_saved(device):
    device.record_requests()
    device.run(LOGIN + b"a=1\n")
    assert not device.exists(SAVE_FILE)
    assert logouts(device) == len(device.requests()) == 1


def test_wrong_login_then_right_one(device):
    result = device.run(b"admin\nwrong\n" + LOGIN)
    assert result.output == (
        GREETING + b"Username: admin\n" + REFUSAL + b"Username: admin\n\n" + PROMPT
    )
    assert result.errors == b"Password: Password: "
    assert result.status == 0


def test_three_wrong_logins_leave_the_rest_unread(device):
    device.record_requests()
    result = device.run(3 * b"admin\nwrong\n" + LOGIN + b"help\n")
    assert result.output == GREETING + 3 * (b"Username: admin\n" + REFUSAL)
    assert result.status == 1
    assert logouts(device) == 1


@pytest.mark.parametrize("session", [b"", b"admin", b"admin\n", b"admin\nwrong", b"\n\n\n"])
def test_input_that_ends_during_the_login_ends_with_status_1(device, session):
    device.record_requests()
    result = device.run(session)
    assert result.status == 1
    assert result.output.count(REFUSAL) == 3
    assert result.output.startswith(GREETING + b"Username: ")
    assert PROMPT not in result.output
    assert logouts(device) == 1


def test_password_that_ends_the_input_is_accepted(device):
    result = device.run(b"admin\ngateway")
    assert (result.output, result.status) == (LOGGED_IN, 0)


def test_no_input_at_all_is_three_wrong_attempts(device):
    result = device.run(b"")
    assert result.output == GREETING + 3 * (b"Username: " + REFUSAL)
    assert result.errors == 3 * b"Password: "


def test_password_is_not_echoed(device):
    device.write("/tmp/acldb", b"section admin {\nuser_name=admin\npassword=s3cret\n}\n")
    result = device.run(b"admin\ns3cret\nexit\n")
    assert result.status == 0
    assert b"s3cret" not in result.output + result.errors


def test_transfer_dialogue_takes_its_answers_from_the_pipe(device):
    device.record_command_lines()
    device.record_calls("wget", b"exit 1")
    device.record_calls("backupconfig", b"exit 1")
    device.run(LOGIN + b"restore\n10.0.0.1\n2121\n/b/file.bin\nftpuser\nftppass\nhelp help\n")
    assert device.command_lines()[0] == (
        b"/bin/wget -nv -t 3 --passive-ftp ftp://ftpuser:ftppass@10.0.0.1:2121/b/file.bin"
        b" -O - | /bin/backupconfig -r -s stdin -l /tmp/restorelog.txt"
    )


def test_output_of_programs_and_of_the_shell_is_in_order(device):
    device.stand_in("cat", b"echo from cat\n")
    result = device.run(LOGIN + b"log_ls\nshow cm\nlog_ls\nshow cm\n")
    log_ls = b"log_ls\n\ncm\nsip\nsip_reg\nQ.931\n\n" + PROMPT
    show = b"show cm\nfrom cat\n" + PROMPT
    assert result.output == LOGGED_IN + 2 * (log_ls + show)


def test_long_line_is_dropped_and_the_session_continues(device):
    device.record_requests()
    result = device.run(LOGIN + b"x" * 20000 + b"\na=1\nsave\nexit\n")
    assert result.status == 0
    assert device.read(SAVE_FILE) == b"VERSION=2.1.4\na=1\n"


def test_many_lines_are_all_handled(device):
    device.record_requests()
    lines = b"".join(b"s%d=1\n" % number for number in range(3000))
    result = device.run(LOGIN + lines + b"save\nexit\n")
    assert result.status == 0
    assert device.read(SAVE_FILE) == (
        b"VERSION=2.1.4\n" + b"".join(b"s%d=1\n" % number for number in range(2900, 3000))
    )


@pytest.mark.parametrize("seed", range(3))
def test_random_bytes_neither_crash_nor_hang(device, seed):
    device.record_requests()
    noise = random.Random(seed).randbytes(5000)
    result = device.run(LOGIN + noise + b"\n")
    assert result.status == 0
    assert result.output.startswith(LOGGED_IN)
    assert logouts(device) == 1


def test_session_runs_to_its_end_when_nobody_reads_its_output(device):
    device.record_requests()
    reader, writer = os.pipe()
    os.close(reader)
    finished = programs.run(
        device.start_command(),
        input=LOGIN + b"list\na=1\nsave\nexit\n",
        stdout=writer,
        stderr=programs.DEVNULL,
        timeout=PATIENCE,
        check=False,
    )
    os.close(writer)
    assert finished.returncode == 0
    assert device.read(SAVE_FILE) == b"VERSION=2.1.4\na=1\n"
    assert logouts(device) == 1


# With standard error and standard output in one pipe

BOTH_TO_ONE = ("/bin/sh", "-c", "exec tessel 2>&1")


def test_order_of_output_and_errors_in_one_pipe(device):
    device.stand_in("cat", b"echo output; echo error >&2; echo output")
    result = device.run(LOGIN + b"log_ls\nshow cm\nshow x\nshow cm\n", *BOTH_TO_ONE)
    show = b"show cm\noutput\nerror\noutput\n" + PROMPT
    assert result.output == (
        GREETING
        + b"Username: admin\nPassword: \n"
        + PROMPT
        + b"log_ls\n\ncm\nsip\nsip_reg\nQ.931\n\n"
        + PROMPT
        + show
        + b"show x\nERROR: There is no such log file\n"
        + PROMPT
        + show
    )


def test_order_of_the_login_in_one_pipe(device):
    result = device.run(3 * b"admin\nwrong\n", *BOTH_TO_ONE)
    assert result.output == GREETING + 3 * (b"Username: admin\nPassword: " + REFUSAL)
    assert result.status == 1


def test_order_of_a_transfer_in_one_pipe(device):
    device.stand_in("wget", b"echo wget: no answer >&2; exit 1")
    device.stand_in("backupconfig", b"cat; echo nothing >/tmp/restorelog.txt; exit 1")
    answers = b"10.0.0.1\n2121\n/b\nftpuser\nftppass\n"
    result = device.run(LOGIN + b"restore\n" + answers, *BOTH_TO_ONE)
    assert result.output.endswith(
        b"restore\nStarting configuration restore...\ntessel:> Server: 10.0.0.1\n"
        b"tessel:> Port: 2121\ntessel:> File path: /b\ntessel:> Username: ftpuser\n"
        b"tessel:> Password: wget: no answer\nnothing\nConfiguration restore failed.!\n" + PROMPT
    )


# Sessions from a file. If there is a terminal, the password is read from it.

TYPED = b"help exit\na=1\nsave\nshow cm\n"
ANSWER = (
    PROMPT
    + b"help exit\n\nexit\t\tExit tessel.\n\n"
    + PROMPT
    + b"a=1\n"
    + PROMPT
    + b"save\n"
    + PROMPT
    + b"show cm\nthe log\n"
    + PROMPT
)


@pytest.fixture
def typed_file(device):
    device.record_requests()
    device.write("/var/log/cm.log", b"the log\n")
    return lambda lines: device.write("/record/typed", lines)


def expect_effects(device):
    assert device.read(SAVE_FILE) == b"VERSION=2.1.4\na=1\n"
    assert [request["PATH_INFO"] for request in device.requests()] == ["putconf.cgi", "logout.cgi"]


def test_session_from_a_file_without_a_terminal(device, typed_file):
    typed_file(LOGIN + TYPED)
    result = device.run(b"", "/bin/sh", "-c", "exec tessel </record/typed")
    assert result.output == GREETING + b"Username: admin\n\n" + ANSWER
    assert (result.status, result.errors) == (0, b"Password: ")
    expect_effects(device)


def test_session_from_a_file_with_a_terminal(device, typed_file):
    typed_file(b"admin\n" + TYPED)
    console = device.console("/bin/sh", "-c", "exec tessel </record/typed")
    console.read_until(b"Password: ")
    console.enter(PASSWORD)
    assert console.end()[0] == 0
    assert console.screen == GREETING + b"Username: admin\nPassword: \n\n" + ANSWER
    expect_effects(device)


def test_session_from_a_file_with_a_terminal_and_output_to_a_file(device, typed_file):
    typed_file(b"admin\n" + TYPED)
    console = device.console("/bin/sh", "-c", "exec tessel </record/typed >/record/output")
    console.read_until(b"Password: ")
    console.enter(PASSWORD)
    assert console.end()[0] == 0
    assert console.screen == b"Password: \n"
    assert device.read("/record/output") == GREETING + b"Username: admin\n\n" + ANSWER
    expect_effects(device)


def test_session_from_a_file_with_wrong_passwords_typed_at_the_terminal(device, typed_file):
    typed_file(b"admin\nadmin\nadmin\n" + TYPED)
    console = device.console("/bin/sh", "-c", "exec tessel </record/typed")
    for _ in range(3):
        console.read_until(b"Password: ")
        console.enter(b"wrong")
    assert console.end() == (1, b"\n" + REFUSAL)
    assert logouts(device) == len(device.requests()) == 1


# Over ssh, without a terminal


class SshServer:
    """An ssh server with one account, whose shell is the device's."""

    def __init__(self, device, folder):
        self.folder = folder
        home = folder / "home"
        (home / ".ssh").mkdir(parents=True, mode=0o700)
        home.chmod(0o700)
        programs.run(
            ["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", folder / "key"], check=True
        )
        (folder / "key.pub").rename(home / ".ssh/authorized_keys")
        programs.run(
            ["dropbearkey", "-t", "ed25519", "-f", folder / "host_key"],
            check=True,
            capture_output=True,
        )
        shell = folder / "shell"
        words = " ".join(f"'{word}'" for word in device.start_command())
        shell.write_text(f"#!/bin/sh\nexec {words}\n")
        shell.chmod(0o755)
        (folder / "shells").write_text(f"{shell}\n")
        me = pwd.getpwuid(os.getuid())
        (folder / "passwd").write_text(f"admin:x:{me.pw_uid}:{me.pw_gid}::{home}:{shell}\n")

    def run(self, session):
        """Feeds a session to the client. Returns its result. The server serves one connection."""
        with socket.create_server(("127.0.0.1", 0)) as listener:
            client = programs.start(
                self.client(listener.getsockname()[1]),
                stdin=programs.PIPE,
                stdout=programs.PIPE,
                stderr=programs.PIPE,
                env=ENVIRONMENT,
            )
            listener.settimeout(PATIENCE)
            connection, _ = listener.accept()
        with connection:
            server = programs.start(self.server(), stdin=connection, stdout=connection)
        try:
            output, errors = client.communicate(session, timeout=PATIENCE)
            server.wait(timeout=PATIENCE)
        finally:
            server.kill()
            client.kill()
            server.wait()
            client.wait()
        return RunResult(client.returncode, output, errors)

    def client(self, port):
        options = "BatchMode=yes IdentitiesOnly=yes StrictHostKeyChecking=no UserKnownHostsFile=/dev/null"
        return [
            *("ssh", "-T", "-F", "/dev/null", "-p", str(port), "-i", self.folder / "key"),
            *(word for option in options.split() for word in ("-o", option)),
            *("-o", "LogLevel=ERROR", "admin@127.0.0.1"),
        ]

    def server(self):
        # This is the only account that the server finds.
        return [
            *("bwrap", "--die-with-parent", "--dev-bind", "/", "/"),
            *("--ro-bind", self.folder / "passwd", "/etc/passwd"),
            *("--ro-bind", self.folder / "shells", "/etc/shells"),
            *("dropbear", "-i", "-r", self.folder / "host_key"),
        ]


@pytest.fixture
def ssh(device, tmp_path):
    return SshServer(device, tmp_path)


def test_session_over_ssh_is_like_a_session_through_a_pipe(device, ssh, typed_file):
    result = ssh.run(LOGIN + TYPED)
    assert result.output == GREETING + b"Username: admin\n\n" + ANSWER
    assert (result.status, result.errors) == (0, b"Password: ")
    expect_effects(device)
    assert device.run(LOGIN + TYPED) == result


def test_session_over_ssh_ends_with_exit(device, ssh):
    device.record_requests()
    result = ssh.run(LOGIN + b"exit\nhelp\n")
    assert (result.output, result.status) == (LOGGED_IN + b"exit\n", 0)
    assert logouts(device) == len(device.requests()) == 1


def test_three_wrong_logins_over_ssh_end_with_status_1(device, ssh):
    device.record_requests()
    result = ssh.run(3 * b"admin\nwrong\n" + LOGIN)
    assert result.output == GREETING + 3 * (b"Username: admin\n" + REFUSAL)
    assert result.errors == 3 * b"Password: "
    assert result.status == 1
    assert logouts(device) == len(device.requests()) == 1

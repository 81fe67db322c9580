"""Sessions that are fed by a pipe, without a terminal."""

import os
import random
import subprocess

import pytest

from console import GREETING, PATIENCE, PROMPT, REFUSAL, SAVE_FILE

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


def test_order_of_a_programs_output_and_the_shells_own(device):
    device.stand_in("cat", b"echo from cat\n")
    result = device.run(LOGIN + b"log_ls\nshow cm\nlog_ls\nshow cm\n")
    log_ls = b"log_ls\n\ncm\nsip\nsip_reg\nQ.931\n\n" + PROMPT
    show = b"show cm\nfrom cat\n" + PROMPT
    assert result.output == LOGGED_IN + 2 * (log_ls + show)


def test_long_line_is_dropped_and_the_session_goes_on(device):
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


def test_session_goes_on_to_its_end_when_nobody_reads_it(device):
    device.record_requests()
    reader, writer = os.pipe()
    os.close(reader)
    finished = subprocess.run(
        device.start_command(),
        input=LOGIN + b"list\na=1\nsave\nexit\n",
        stdout=writer,
        stderr=subprocess.DEVNULL,
        timeout=PATIENCE,
        check=False,
    )
    os.close(writer)
    assert finished.returncode == 0
    assert device.read(SAVE_FILE) == b"VERSION=2.1.4\na=1\n"
    assert logouts(device) == 1

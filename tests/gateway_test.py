"""The development gateway: what users of ./run and the other tests rely on.

These tests run sh and env on the gateway, so that they do not depend on the shell.
"""

import contextlib
import os
import pathlib
import re
import shutil
import signal

import pexpect
import pytest

import programs
from gateway_processes import Sandbox

TOP = pathlib.Path(__file__).resolve().parent.parent
MAKE_ROOT = TOP / "gateway/make_root"
START = TOP / "gateway/start"
PROGRAM_DIR = os.environ.get("TESSEL_PROGRAM_DIR", str(TOP / "build"))
TIMEOUT = 30

# Shell functions for the scripts that run on the gateway.
PRELUDE = r"""
request() {
    env REQUEST_METHOD=GET PATH_INFO="$1" QUERY_STRING="${2-}" REMOTE_ADDR=CGI2FastCGI \
        CONTENT_TYPE=application/x-www-form-urlencoded /bin/fcgiclient
}
summary() {
    rm -f /tmp/script_legconftmp.txt
    request getconfsummary.cgi "cgiaction=Start generating a legible configuration file&$1"
    cat /tmp/script_legconftmp.txt
}
save_file() {
    request putconf.cgi 'cgiaction=do_save&localHiddenFilename=/tmp/consoleLCFile'
}
save() {
    { echo VERSION=2.1.4; for line; do echo "$line"; done; } >/tmp/consoleLCFile
    save_file
}
"""


class Gateway:
    """A gateway's root folder, and commands run on it."""

    def __init__(self, root):
        self.root = root
        self.left_running = contextlib.ExitStack()
        self.make()

    def make(self, *options):
        programs.run([MAKE_ROOT, *options, self.root], check=True, timeout=TIMEOUT)

    def command_line(self, *command, ftp=False):
        return [str(START), *(["--ftp"] if ftp else []), str(self.root), PROGRAM_DIR, *command]

    def start(self, *command, ftp=False, typed=""):
        """Runs a command without a terminal. Its output includes standard error."""
        return programs.run(
            self.command_line(*command, ftp=ftp),
            input=typed.encode(),
            stdout=programs.PIPE,
            stderr=programs.STDOUT,
            timeout=TIMEOUT,
        )

    def sh(self, script, ftp=False):
        """Runs a script that must succeed. Returns its output."""
        done = self.start("sh", "-c", PRELUDE + script, ftp=ftp)
        assert done.returncode == 0, done.stdout.decode()
        return done.stdout.decode()

    def popen(self, *command, ftp=False):
        process = programs.start(
            self.command_line(*command, ftp=ftp), stdin=programs.PIPE, stdout=programs.PIPE
        )
        self.left_running.callback(process.kill)
        return process

    def background(self, script):
        """Starts a script without a terminal. Returns the process once the script has printed READY."""
        process = self.popen("sh", "-c", script)
        assert process.stdout.readline() == b"READY\n"
        return process

    def on_terminal(self, script):
        """Starts a script on a terminal. Returns the terminal once the script has printed READY."""
        start, *arguments = self.command_line("sh", "-c", PRELUDE + script)
        terminal = programs.on_terminal(
            start, arguments, timeout=TIMEOUT, encoding="utf-8", echo=False
        )
        self.left_running.callback(terminal.kill, signal.SIGKILL)
        terminal.expect_exact("READY\r\n")
        return terminal

    def file(self, path):
        return self.root / path.lstrip("/")

    def requests(self):
        return self.file("/var/lib/gateway/requests.log").read_text().splitlines()

    def settings(self):
        return self.file("/var/lib/gateway/settings.conf").read_text()


@pytest.fixture(name="gateway")
def fixture_gateway(tmp_path):
    gateway = Gateway(tmp_path / "a gateway")
    with gateway.left_running:
        yield gateway


@pytest.fixture(name="other_gateway")
def fixture_other_gateway(tmp_path):
    gateway = Gateway(tmp_path / "other")
    with gateway.left_running:
        yield gateway


# --- the root folder ---


def test_make_root_makes_all_files_of_the_device(gateway):
    for path in (
        "/etc/menutree.conf",
        "/etc/version.txt",
        "/tmp/acldb",
        "/etc/tarn-conf/telephony/extensiondb",
        "/var/log/cm.log",
        "/tmp/logs/sip_ua.log",
        "/tmp/logs/sip_reg.log",
        "/tmp/logs/isdnagent.log",
    ):
        assert gateway.file(path).stat().st_size > 0, path
    missing = gateway.sh(
        "for p in fcgiclient backupconfig reboot wget wput sh cat; do"
        " [ -x /bin/$p ] || echo $p; done"
    )
    assert missing == ""


def test_make_root_turns_an_empty_folder_into_a_device(tmp_path):
    (tmp_path / "root").mkdir()
    programs.run([str(MAKE_ROOT), str(tmp_path / "root")], check=True)
    assert (tmp_path / "root/etc/menutree.conf").stat().st_size > 0


def test_make_root_keeps_settings_and_files_of_an_existing_root(gateway):
    gateway.sh("save sip.local_port=5071")
    gateway.file("/var/log/cm.log").write_text("my own log\n")
    gateway.make()
    assert "sip.local_port=5071" in gateway.sh("summary '&parampattern=sip'")
    assert gateway.file("/var/log/cm.log").read_text() == "my own log\n"


def test_make_root_does_what_a_boot_does(gateway):
    gateway.file("/tmp/acldb").write_text("section admin {\n}\n")
    gateway.file("/tmp/left_over").write_text("x")
    gateway.file("/etc/version.txt").unlink()
    gateway.file("/bin/fcgiclient").unlink()
    gateway.make()
    assert "password = gateway" in gateway.file("/tmp/acldb").read_text()
    assert not gateway.file("/tmp/left_over").exists()
    assert "Version: 2.1.4" in gateway.file("/etc/version.txt").read_text()
    assert gateway.sh("request logout.cgi") == "OK\n"


def test_make_root_fresh_restores_factory_settings_and_keeps_the_backups(gateway):
    factory = gateway.settings()
    gateway.sh("save sip.local_port=5071")
    gateway.file("/etc/added").write_text("by hand")
    gateway.file("/home/backup/old.bin").write_text("old")
    assert gateway.settings() != factory
    gateway.make("--fresh")
    assert gateway.settings() == factory
    assert not gateway.file("/etc/added").exists()
    assert gateway.file("/home/backup/old.bin").read_text() == "old"


def test_make_root_copes_with_folders_without_rights(gateway):
    gateway.file("/tmp/logs").chmod(0)
    gateway.file("/tmp").chmod(0)
    gateway.file("/var").chmod(0o500)
    gateway.make()
    gateway.file("/tmp").chmod(0)
    gateway.make("--fresh")
    assert gateway.file("/tmp/acldb").exists()


def test_make_root_leaves_a_foreign_folder_alone(tmp_path):
    (tmp_path / "thesis.txt").write_text("years of work")
    for options in ([], ["--fresh"]):
        done = programs.run(
            [MAKE_ROOT, *options, tmp_path], capture_output=True, text=True, timeout=TIMEOUT
        )
        assert done.returncode != 0
        assert "neither empty nor the root of a gateway" in done.stderr
    assert [entry.name for entry in tmp_path.iterdir()] == ["thesis.txt"]


def test_links_in_bin_lead_nowhere_from_outside(gateway):
    links = [entry for entry in gateway.file("/bin").iterdir() if entry.is_symlink()]
    assert len(links) > 5
    assert [link for link in links if link.exists()] == []


# --- the sandbox ---


@pytest.mark.parametrize("status", [0, 1, 3, 125, 127])
def test_start_ends_with_the_status_of_the_command(gateway, status):
    assert gateway.start("sh", "-c", f"exit {status}").returncode == status


def test_start_reports_a_command_ended_by_a_signal(gateway):
    done = gateway.start("sh", "-c", "kill -KILL $$")
    assert (done.returncode, done.stdout) == (137, b"")


def test_start_without_a_root_says_so(tmp_path):
    done = programs.run(
        [START, tmp_path / "none", PROGRAM_DIR, "true"], capture_output=True, timeout=TIMEOUT
    )
    assert done.returncode == 125
    assert b"make it with make_root" in done.stderr


def test_a_root_in_use_is_refused(gateway):
    first = gateway.background("echo READY; read -r line")
    second = gateway.start("true")
    assert second.returncode == 125
    assert b"running on" in second.stdout
    fresh = programs.run([MAKE_ROOT, "--fresh", gateway.root], capture_output=True, text=True)
    assert fresh.returncode != 0
    assert "running on" in fresh.stderr
    first.communicate(b"\n", timeout=TIMEOUT)
    assert first.returncode == 0
    assert gateway.start("true").returncode == 0


def test_start_reports_why_the_back_end_does_not_start(gateway, tmp_path):
    folder = tmp_path / "program"
    (folder / "gateway").mkdir(parents=True)
    broken = folder / "gateway/gateway_backend"
    broken.write_text("#!/bin/sh\necho out of order >&2\nexit 1\n")
    broken.chmod(0o755)
    done = programs.run(
        [START, gateway.root, folder, "true"], capture_output=True, timeout=TIMEOUT
    )
    assert done.returncode == 125
    assert b"out of order" in done.stderr


def test_start_distinguishes_a_failed_sandbox_from_a_failed_command(gateway):
    gateway.file("/usr").rmdir()
    gateway.file("/usr").write_text("no place for a folder")
    done = gateway.start("true")
    assert done.returncode == 125
    assert b"bwrap: " in done.stdout


def test_the_environment_is_cleared(gateway, monkeypatch):
    monkeypatch.setenv("REQUEST_METHOD", "PUT")
    monkeypatch.setenv("TERM", "dumb")
    expected = {"HOME=/", "PATH=/bin:/usr/bin", "SHELL=/bin/sh", "TERM=dumb"}
    assert set(gateway.start("env").stdout.decode().split()) == expected
    monkeypatch.delenv("TERM")
    assert set(gateway.start("env").stdout.decode().split()) == expected - {"TERM=dumb"}


def test_standard_input_and_output_are_inherited(gateway):
    assert gateway.start("cat", typed="one\ntwo").stdout == b"one\ntwo"


def test_nothing_of_the_host_can_be_written_or_reached(gateway):
    output = gateway.sh(
        "for folder in /usr /opt/gateway /opt/backend; do"
        " touch $folder/touched 2>/dev/null && echo $folder; done;"
        " sed 's/:.*//' /proc/net/dev | tail -n +3"
    )
    assert output.split() == ["lo"]


def test_file_permissions_apply_whoever_starts_the_gateway(gateway):
    output = gateway.sh(
        "echo secret >/tmp/f; chmod 0 /tmp/f; cat /tmp/f 2>&1; chmod 500 /tmp;"
        " touch /tmp/g 2>/dev/null || echo refused; chmod 700 /tmp"
    )
    assert output == "cat: /tmp/f: Permission denied\nrefused\n"


def test_start_does_not_restore_removed_files(gateway):
    gateway.file("/bin/fcgiclient").unlink()
    gateway.file("/etc/menutree.conf").unlink()
    gateway.file("/tmp/acldb").unlink()
    assert gateway.sh("ls /bin/fcgiclient /etc/menutree.conf /tmp/acldb 2>/dev/null; true") == ""


def test_a_test_can_replace_a_program_of_the_device(gateway):
    client = gateway.file("/bin/fcgiclient")
    client.write_text('#!/bin/sh\necho "mine: $PATH_INFO"\n')
    assert gateway.sh("request logout.cgi") == "mine: logout.cgi\n"


def test_gateways_run_side_by_side(gateway, other_gateway):
    script = PRELUDE + (
        "save sip.local_port=%s >/dev/null; echo READY; read -r line;"
        " summary '&parampattern=sip'; wget -q ftp://backup:secret@127.0.0.1/name -O -"
    )
    running = {}
    for port, each in ((5071, gateway), (5072, other_gateway)):
        each.file("/home/backup/name").write_text(f"server of {port}\n")
        running[port] = each.popen("sh", "-c", script % port, ftp=True)
    for process in running.values():
        assert process.stdout.readline() == b"READY\n"
    for port, process in running.items():
        output, _ = process.communicate(b"\n", timeout=TIMEOUT)
        assert f"sip.local_port={port}\n".encode() in output
        assert output.endswith(f"server of {port}\n".encode())


# --- terminal and signals ---


def test_with_a_terminal_the_command_has_it_as_its_controlling_terminal(gateway):
    terminal = gateway.on_terminal(
        "echo READY; echo to the terminal >/dev/tty; read -r line </dev/tty; echo got $line; exit 4"
    )
    terminal.expect_exact("to the terminal\r\n")
    terminal.sendline("typed")
    terminal.expect_exact("got typed\r\n")
    terminal.expect(pexpect.EOF)
    terminal.close()
    assert terminal.exitstatus == 4


def test_without_a_terminal_the_command_has_none(gateway):
    terminal = programs.on_terminal(
        "/bin/sh",
        ["-c", '"$@" </dev/null', "sh", *gateway.command_line("sh", "-c", ": </dev/tty")],
        timeout=TIMEOUT,
        encoding="utf-8",
    )
    terminal.expect_exact("/dev/tty: No such device or address")
    terminal.expect(pexpect.EOF)


def test_the_gateway_survives_keys_that_send_signals(gateway):
    terminal = gateway.on_terminal(
        "trap 'echo INT' INT; trap 'echo QUIT' QUIT; echo READY;"
        " until read -r line; do :; done; request logout.cgi; exit 6"
    )
    terminal.sendintr()
    terminal.expect_exact("INT\r\n")
    terminal.send("\x1c")
    terminal.expect_exact("QUIT\r\n")
    terminal.sendline("")
    terminal.expect_exact("OK\r\n")
    terminal.expect(pexpect.EOF)
    terminal.close()
    assert terminal.exitstatus == 6


def test_ctrl_c_ends_a_command_that_handles_no_signal(gateway):
    terminal = gateway.on_terminal("echo READY; exec sleep 1000")
    sandbox = Sandbox(gateway.root)
    terminal.sendintr()
    terminal.expect(pexpect.EOF)
    terminal.close()
    assert terminal.exitstatus == 130
    assert sandbox.has_ended()


def test_a_closed_terminal_hangs_up_the_command_and_its_child(gateway):
    terminal = gateway.on_terminal(
        "trap 'hung_up=yes' HUP; sh -c 'echo READY; exec sleep 1000';"
        " echo status $? hung up $hung_up >/tmp/end"
    )
    sandbox = Sandbox(gateway.root)
    terminal.ptyproc.fileobj.close()
    assert sandbox.has_ended()
    assert gateway.file("/tmp/end").read_text() == "status 129 hung up yes\n"


def test_a_late_hang_up_spares_a_logout_that_has_begun(gateway):
    terminal = gateway.on_terminal(
        "PATH_INFO=logout.cgi sleep 1000 & logout=$!; trap : HUP;"
        " sh -c 'echo READY; exec sleep 1000'; kill -s 0 $logout && echo spared >/tmp/end"
    )
    sandbox = Sandbox(gateway.root)
    terminal.ptyproc.fileobj.close()
    assert sandbox.has_ended()
    assert gateway.file("/tmp/end").read_text() == "spared\n"


@pytest.mark.parametrize("send", [os.kill, os.killpg])
@pytest.mark.parametrize("number", [signal.SIGTERM, signal.SIGHUP])
def test_a_signal_to_start_or_to_its_group_reaches_the_command_once(gateway, send, number):
    terminal = gateway.on_terminal(
        f"count=0; trap 'count=$((count + 1)); echo received $count' {int(number)}; echo READY;"
        " until read -r line; do :; done; echo $count in all"
    )
    send(terminal.pid, number)
    terminal.expect_exact("received 1\r\n")
    terminal.sendline("")
    terminal.expect_exact("1 in all\r\n")
    terminal.expect(pexpect.EOF)


def test_the_back_end_is_detached_from_the_terminal(gateway):
    terminal = gateway.on_terminal(
        'echo READY; read -r id </run/backend.pid; [ "$(ps -o sid= -p "$id")" -eq "$id" ]'
    )
    terminal.expect(pexpect.EOF)
    terminal.close()
    assert terminal.exitstatus == 0


@pytest.mark.parametrize("number", [signal.SIGHUP, signal.SIGINT, signal.SIGQUIT])
def test_the_back_end_survives_signals_to_the_command(gateway, number):
    process = gateway.background(
        f"{PRELUDE} trap 'request nosuch.cgi; echo asked' {int(number)}; echo READY;"
        " until read -r line; do :; done"
    )
    process.send_signal(number)
    assert process.stdout.readline() == b"ERROR: there is no such program\n"
    process.communicate(b"\n", timeout=TIMEOUT)
    assert process.returncode == 0


@pytest.mark.parametrize("number", [signal.SIGHUP, signal.SIGINT, signal.SIGTERM])
def test_without_a_terminal_signals_to_start_reach_the_command(gateway, number):
    process = gateway.background("echo READY; exec sleep 1000")
    sandbox = Sandbox(gateway.root)
    process.send_signal(number)
    process.communicate(timeout=TIMEOUT)
    assert process.returncode == 128 + number
    assert sandbox.has_ended()


def test_no_process_is_left_when_start_is_killed(gateway):
    process = gateway.background("echo READY; exec sleep 1000")
    sandbox = Sandbox(gateway.root)
    process.kill()
    process.communicate(timeout=TIMEOUT)
    assert sandbox.has_ended()


def test_no_process_is_left_when_the_command_ends(gateway):
    process = gateway.background("sleep 1000 & setsid sleep 1000 & echo READY; read -r line")
    sandbox = Sandbox(gateway.root)
    process.communicate(b"\n", timeout=TIMEOUT)
    assert process.returncode == 0
    assert sandbox.has_ended()


# --- the back end: readable text ---


def offered_parts(gateway):
    """Returns (name, caption, ACL) of each item that the shell offers."""
    text = gateway.file("/etc/menutree.conf").read_text()
    for name, body in re.findall(r"^ITEM /cgi-bin/(\w+)\.cgi \{\n(.*?)^\}", text, re.M | re.S):
        acl = re.search(r"ACL = (.*)", body)
        caption = re.search(r'CAP = "(.*)"', body)
        if acl and "auto" in acl.group(1) and name not in WIZARDS:
            yield name, caption.group(1) if caption else name, acl.group(1)


WIZARDS = ("lcrwizard", "isdnwizard", "isdnsignaling")


def test_the_sample_menu_shows_every_case(gateway):
    acls = [acl for _, _, acl in offered_parts(gateway)]
    assert acls.count("auto") >= 14
    assert acls.count("auto,extension") >= 6
    text = gateway.file("/etc/menutree.conf").read_text()
    for hidden in WIZARDS:
        assert f"ITEM /cgi-bin/{hidden}.cgi {{\n    ACL = auto\n" in text
    assert "ACL = admin\n" in text
    assert re.search(r"CAP = [^\"\n]+\n", text)


def test_a_parts_text_begins_with_the_version_and_holds_its_settings(gateway):
    assert gateway.sh("summary '&parampattern=ntp'") == (
        "OK\nVERSION=2.1.4\nntp.enabled=on\nntp.server=ntp.example.net\nntp.interval=3600\n"
        "ntp.timezone=Europe/London\n"
    )


def test_an_extension_parts_text_is_found_by_its_caption(gateway):
    assert gateway.sh("summary '&cgiDescription=Name & number&extensionName=201'") == (
        "OK\nVERSION=2.1.4\next_identity.201.display_name=Reception\n"
        "ext_identity.201.outgoing_number=\next_identity.201.hide_number=off\n"
    )


def test_every_offered_part_has_a_text_that_can_be_typed_back(gateway):
    parts = list(offered_parts(gateway))
    script = ""
    for name, caption, acl in parts:
        query = f"&cgiDescription={caption}&extensionName=202"
        if "extension" not in acl:
            query = f"&parampattern={name}"
        script += f"summary '{query}' >>/tmp/all; "
    script += "grep -c OK /tmp/all; grep -v OK /tmp/all >/tmp/consoleLCFile; save_file"
    texts, answer = gateway.sh(script).split("\n")
    assert int(texts) == len(parts)
    typed = gateway.file("/tmp/consoleLCFile").read_text().splitlines()
    count = len(typed) - typed.count("VERSION=2.1.4")
    assert count >= 3 * len(parts) - 4
    assert answer == f"{count} settings saved\\n"


@pytest.mark.parametrize(
    "query",
    [
        "&parampattern=nosuch",
        "&parampattern=ext_dnd",
        "&parampattern=",
        "&nonsense",
        "&cgiDescription=SIP settings&extensionName=201",
        "&cgiDescription=Do not disturb&extensionName=999",
        "&cgiDescription=Do not disturb&extensionName=901",
        "&cgiDescription=Do not disturb&extensionName=",
        "&extensionName=201",
    ],
)
def test_an_unknown_part_or_extension_has_no_settings(gateway, query):
    assert gateway.sh(f"summary '{query}'") == "ERROR: there is no such part\nVERSION=2.1.4\n"


def test_the_back_end_survives_an_unwritable_summary_file(gateway):
    output = gateway.sh(
        "mkdir /tmp/script_legconftmp.txt;"
        " request getconfsummary.cgi 'cgiaction=x&parampattern=sip'; request logout.cgi"
    )
    assert output == "ERROR: /tmp/script_legconftmp.txt cannot be written\nOK\n"


# --- the back end: saving ---


def test_saved_settings_are_shown_by_get_and_survive_a_restart(gateway):
    output = gateway.sh("save sip.local_port=5071 ext_dnd.202.enabled=on; summary '&parampattern=sip'")
    assert output.startswith("2 settings saved\\n")
    assert "sip.local_port=5071\n" in output
    output = gateway.sh(
        "summary '&parampattern=sip'; summary '&cgiDescription=Do not disturb&extensionName=202';"
        " summary '&cgiDescription=Do not disturb&extensionName=201'"
    )
    assert "sip.local_port=5071\n" in output
    assert "ext_dnd.202.enabled=on\n" in output
    assert "ext_dnd.201.enabled=off\n" in output


@pytest.mark.parametrize(
    "line",
    [
        "sip.local_port=1024",
        "sip.local_port=65535",
        "sip.transport=tls",
        "sip.keepalive=off",
        "sip.proxy=10.0.0.1",
        "sip.proxy=",
        "sip.user_agent=" + 40 * "x",
        "sip.user_agent=a=b",
        "ext_forward.201.busy=+44*20#",
        "ext_forward.809.busy=202",
        "fax.220.answer_after=9",
    ],
)
def test_valid_settings_are_saved(gateway, line):
    assert gateway.sh(f"save '{line}'") == "1 setting saved\\n"
    assert line + "\n" in gateway.settings()


@pytest.mark.parametrize(
    "name, value, message",
    [
        ("sip.local_port", "1023", "It must be a whole number from 1024 to 65535"),
        ("sip.local_port", "65536", "It must be a whole number from 1024 to 65535"),
        ("sip.local_port", "5060x", "It must be a whole number from 1024 to 65535"),
        ("sip.local_port", "", "It must be a whole number from 1024 to 65535"),
        ("sip.local_port", 30 * "9", "It must be a whole number from 1024 to 65535"),
        ("sip.transport", "UDP", "It must be one of udp, tcp, tls"),
        ("sip.transport", "", "It must be one of udp, tcp, tls"),
        ("sip.keepalive", "yes", "It must be one of on, off"),
        ("sip.proxy", "a/b", "It must be a host name or an address"),
        ("sip.user_agent", 41 * "x", "It must not be longer than 40 characters"),
        ("sip.user_agent", "a b", "It must not have blanks or control characters"),
        ("ext_forward.201.busy", "12a", "It must be a telephone number"),
        ("ext_forward.201.busy", "+", "It must be a telephone number"),
        ("ext_forward.201.busy", 33 * "1", "It must be a telephone number"),
        ("ext_forward.999.busy", "1", "There is no extension 999"),
        ("ext_forward.901.busy", "1", "There is no extension 901"),
        ("ext_forward.busy", "1", "There is no such setting"),
        ("ext_forward..busy", "1", "There is no such setting"),
        ("sip.201.local_port", "5071", "There is no such setting"),
        ("sip.nosuch", "1", "There is no such setting"),
        ("local_port", "5071", "There is no such setting"),
        ("", "1", "There is no such setting"),
        (".", "1", "There is no such setting"),
    ],
)
def test_an_invalid_setting_is_rejected_and_the_others_are_saved(gateway, name, value, message):
    before = gateway.settings()
    answer = gateway.sh(f"save '{name}={value}'; save ntp.interval=61 '{name}={value}'")
    rejected = f"#ERROR{name}#VAL{value}#MSG{message}#END\\n"
    assert answer == f"{rejected}No settings saved\\n{rejected}1 setting saved\\n"
    assert set(gateway.settings().split()) - set(before.split()) == {"ntp.interval=61"}


def test_a_line_without_a_value_is_rejected(gateway):
    rejected = "#ERRORreload#VAL#MSGA setting is written as NAME=VALUE#END\\n"
    assert gateway.sh("save reload") == rejected + "No settings saved\\n"


def test_the_last_valid_of_several_values_is_saved(gateway):
    answer = gateway.sh("save ntp.interval=61 ntp.interval=62 ntp.interval=1")
    assert answer.endswith("#END\\n1 setting saved\\n")
    assert "ntp.interval=62\n" in gateway.settings()


@pytest.mark.parametrize(
    "lines, message",
    [
        ("VERSION=2.1.3\nntp.interval=61\n", "The settings are for firmware 2.1.3, this is 2.1.4"),
        ("VERSION=\nntp.interval=61\n", "The settings are for firmware , this is 2.1.4"),
        ("ntp.interval=61\n", "The settings do not state their firmware version"),
        ("", "The settings do not state their firmware version"),
        (
            "VERSION=2.1.4\nntp.interval=61\nVERSION=9\nntp.interval=62\n",
            "The settings are for firmware 9, this is 2.1.4",
        ),
    ],
)
def test_settings_for_another_firmware_are_refused(gateway, lines, message):
    before = gateway.settings()
    gateway.file("/tmp/consoleLCFile").write_text(lines)
    assert gateway.sh("save_file") == f"#ERROR_GLOBAL#MSG{message}. Nothing was saved#END\\n"
    assert gateway.settings() == before


def test_a_repeated_version_line_does_no_harm(gateway):
    assert gateway.sh("save VERSION=2.1.4 ntp.interval=61") == "1 setting saved\\n"


def test_the_firmware_version_is_that_of_the_version_file(gateway):
    gateway.file("/etc/version.txt").write_text("# mine\nVersion:\t 3.0 \n")
    output = gateway.sh("summary '&parampattern=dns'; save ntp.interval=61")
    assert output.startswith("OK\nVERSION=3.0\n")
    assert "for firmware 2.1.4, this is 3.0" in output


def test_only_the_save_file_of_the_shell_is_read(gateway):
    gateway.file("/tmp/other").write_text("VERSION=2.1.4\nntp.interval=61\n")
    refused = "#ERROR_GLOBAL#MSGSettings are taken from /tmp/consoleLCFile only. Nothing was saved"
    output = gateway.sh("request putconf.cgi 'cgiaction=do_save&localHiddenFilename=/tmp/other'")
    assert output == refused + "#END\\n"
    assert gateway.sh("request putconf.cgi") == refused + "#END\\n"


def test_a_missing_save_file_is_reported(gateway):
    assert gateway.sh("save_file") == (
        "#ERROR_GLOBAL#MSG/tmp/consoleLCFile cannot be read. Nothing was saved#END\\n"
    )


def test_settings_that_cannot_be_stored_do_not_appear_in_the_next_get(gateway):
    output = gateway.sh(
        "chmod 500 /var/lib/gateway; save ntp.interval=61; summary '&parampattern=ntp';"
        " chmod 700 /var/lib/gateway; save ntp.interval=62"
    )
    assert output.startswith(
        "#ERROR_GLOBAL#MSGThe settings cannot be stored: Permission denied. Nothing was saved#END"
    )
    assert "ntp.interval=3600\n" in output
    assert output.endswith("1 setting saved\\n")


def test_a_damaged_store_loses_only_what_is_damaged(gateway):
    gateway.file("/var/lib/gateway/settings.conf").write_bytes(
        b"sip.local_port=5071\nsip.session_timer=1\nnosuch=1\n\0\xff\n=\n\nntp.interval=61"
    )
    output = gateway.sh("summary '&parampattern=sip'; summary '&parampattern=ntp'")
    assert "sip.local_port=5071\n" in output
    assert "sip.session_timer=1800\n" in output
    assert "ntp.interval=61\n" in output


# --- the back end: requests ---


def test_every_request_is_recorded_on_a_line(gateway):
    gateway.sh("request logout.cgi; save ntp.interval=61; request 'odd\nname.cgi' 'a b'")
    assert gateway.requests() == [
        "GET logout.cgi",
        "GET putconf.cgi cgiaction=do_save&localHiddenFilename=/tmp/consoleLCFile",
        "GET odd?name.cgi a b",
    ]


def test_unknown_programs_and_methods_get_an_error_text(gateway):
    output = gateway.sh(
        "request nosuch.cgi; request ''; REQUEST_METHOD=POST PATH_INFO=logout.cgi /bin/fcgiclient;"
        " /bin/fcgiclient; request logout.cgi"
    )
    assert output == (
        2 * "ERROR: there is no such program\n" + 2 * "ERROR: only GET is served\n" + "OK\n"
    )


def test_a_request_is_carried_out_even_if_nobody_reads_the_answer(gateway):
    gateway.sh("request logout.cgi | exec true; request nosuch.cgi >&-; true")
    assert gateway.requests() == ["GET logout.cgi", "GET nosuch.cgi"]


def test_the_client_passes_on_megabytes_unchanged(gateway):
    lines = [f"nosuch.{number}={64 * 'x'}" for number in range(30000)]
    gateway.file("/tmp/consoleLCFile").write_text("\n".join(["VERSION=2.1.4", *lines]) + "\n")
    expected = "".join(
        f"#ERROR{line.replace('=', '#VAL')}#MSGThere is no such setting#END\\n" for line in lines
    )
    assert len(expected) > 3_000_000
    assert gateway.sh("save_file") == expected + "No settings saved\\n"


def test_the_client_is_quiet_when_the_back_end_is_down(gateway):
    output = gateway.sh("kill $(cat /run/backend.pid); rm /run/backend/socket; request logout.cgi")
    assert output == ""
    assert "/run/backend/socket" in gateway.file("/var/log/fcgiclient.log").read_text()


def test_the_client_leaves_standard_input_alone(gateway):
    script = PRELUDE + "export CONTENT_LENGTH=5; request logout.cgi; cat"
    done = gateway.start("sh", "-c", script, typed="mine\n")
    assert done.stdout == b"OK\nmine\n"


# --- backup and restore ---


def test_a_backup_is_restored_and_served_after_a_reboot(gateway):
    output = gateway.sh(
        "save ntp.interval=61 >/dev/null; backupconfig -b -d stdout >/tmp/archive;"
        " save ntp.interval=62 >/dev/null;"
        " backupconfig -r -s stdin -l /tmp/log </tmp/archive && reboot;"
        " summary '&parampattern=ntp'; save dhcp.enabled=on; cat /tmp/log"
    )
    assert "ntp.interval=61\n" in output
    assert "1 setting saved" in output
    assert "settings restored\n" in output
    log = gateway.file("/var/log/cm.log").read_text().splitlines()
    assert [line.split(" ", 2)[2] for line in log[-2:]] == [
        "reboot: going down for reboot",
        "reboot: up again",
    ]


def test_arguments_that_the_ftp_client_adds_are_ignored(gateway):
    gateway.sh(
        "backupconfig -b -d stdout >/tmp/a;"
        ' backupconfig -b -d stdout ftp "backup" "127.0.0.1" 21 "/" "config.bin" >/tmp/b'
    )
    assert gateway.file("/tmp/a").read_bytes() == gateway.file("/tmp/b").read_bytes()
    assert gateway.file("/tmp/a").read_text().endswith(gateway.settings())


def damaged(archive):
    """Returns {what is wrong: an archive that must be refused}."""
    yield "empty", b""
    yield "foreign", b"<html>404 Not Found</html>\n"
    yield "binary", bytes(range(256)) * 20
    yield "one byte short", archive[:-1]
    yield "one byte more", archive + b"\n"
    yield "twice", archive + archive
    yield "first line only", archive[: archive.index(b"\n") + 1]
    for part in range(1, 8):
        yield f"cut at {part}/8", archive[: len(archive) * part // 8]
    for position in [*range(0, 20, 4), *range(20, len(archive), 29), archive.index(b"\n")]:
        flipped = bytearray(archive)
        flipped[position] ^= 1 << position % 8
        yield f"bit flipped at {position}", bytes(flipped)


def test_damaged_archives_are_refused_and_change_nothing(gateway):
    gateway.sh("backupconfig -b -d stdout >/tmp/archive; save ntp.interval=62")
    before = gateway.settings()
    cases = dict(damaged(gateway.file("/tmp/archive").read_bytes()))
    for number, archive in enumerate(cases.values()):
        gateway.file(f"/tmp/{number}").write_bytes(archive)
    output = gateway.sh(
        f"for n in $(seq 0 {len(cases) - 1}); do"
        " backupconfig -r -s stdin -l /tmp/log </tmp/$n && echo RESTORED; tail -n 1 /tmp/log; done"
    )
    assert output.startswith("backupconfig: ERROR: the archive is empty, nothing was received\n")
    for name, message in zip(cases, output.splitlines()):
        assert re.match("backupconfig: ERROR: (the|this is not an) archive", message), name
    assert len(output.splitlines()) == len(cases)
    assert gateway.settings() == before


@pytest.mark.parametrize("arguments", ["", "-b", "-r -s /etc/hosts", "-b -r", "-x", "-b -d file"])
def test_the_backup_program_refuses_other_arguments(gateway, arguments):
    output = gateway.sh(f"backupconfig {arguments} </dev/null; echo $?")
    assert output.startswith("backupconfig: usage: ")
    assert output.endswith("\n1\n")


def test_a_restore_log_that_cannot_be_written_does_not_stop_the_restore(gateway):
    gateway.sh("backupconfig -b -d stdout | backupconfig -r -s stdin -l /nosuch/log")


def test_a_restore_without_room_says_so(gateway):
    before = gateway.settings()
    output = gateway.sh(
        "backupconfig -b -d stdout >/tmp/a; chmod 500 /var/lib/gateway;"
        " backupconfig -r -s stdin -l /tmp/log </tmp/a 2>/dev/null; echo $?;"
        " chmod 700 /var/lib/gateway; tail -n 1 /tmp/log"
    )
    assert output == "1\nbackupconfig: ERROR: no room to work in /var/lib/gateway\n"
    assert gateway.settings() == before


# --- the FTP server ---

BACKUP = 'wput -B -t 3 -I "backupconfig -b -d stdout" ftp://%s > /tmp/auto-backup.log 2>&1'
RESTORE = (
    "/bin/wget -nv -t 3 --passive-ftp ftp://%s -O - 2>/dev/null"
    " | /bin/backupconfig -r -s stdin -l /tmp/restorelog.txt"
)


@pytest.mark.parametrize("port", ["", ":21", ":2121"])
def test_the_real_clients_move_a_backup(gateway, port):
    address = f"backup:secret@127.0.0.1{port}/deep/folder/config.bin"
    output = gateway.sh(
        f"{BACKUP % address}; echo $?; grep -c FINISHED /tmp/auto-backup.log;"
        f" {RESTORE % address}; echo $?",
        ftp=True,
    )
    assert output == "0\n1\n0\n"
    archive = gateway.file("/home/backup/deep/folder/config.bin").read_text()
    assert archive.endswith(gateway.settings())


def test_a_wrong_password_is_refused(gateway):
    address = "backup:wrong@127.0.0.1/config.bin"
    output = gateway.sh(f"{BACKUP % address}; echo $?; {RESTORE % address}; echo $?", ftp=True)
    assert output == "2\n1\n"


@pytest.mark.parametrize(
    "options, upload, download",
    [("--readonly", "2\n", "0\n"), ("--full", "2\n", "0\n"), ("--drop-after 100", "2\n", "1\n")],
)
def test_a_failing_server_makes_transfers_fail(gateway, options, upload, download):
    gateway.sh("backupconfig -b -d stdout >/home/backup/old.bin")
    gateway.file("/etc/ftp_options").write_text(options + "\n")
    address = "backup:secret@127.0.0.1/%s.bin"
    output = gateway.sh(
        f"{BACKUP % (address % 'new')}; echo $?; {RESTORE % (address % 'old')}; echo $?", ftp=True
    )
    assert output == upload + download
    log = gateway.file("/var/log/ftp.log").read_text()
    logged = "RETR /home/backup/old.bin completed=" + ("1" if download == "0\n" else "0")
    assert logged in log


def test_there_is_no_ftp_server_unless_asked_for(gateway):
    done = gateway.start("wget", "-q", "ftp://backup:secret@127.0.0.1/", "-O", "-")
    assert done.returncode == 4


# --- run and install_packages ---


def test_run_prints_its_usage():
    done = programs.run([TOP / "run", "--help"], capture_output=True, text=True, timeout=TIMEOUT)
    assert (done.returncode, done.stderr) == (0, "")
    assert "./run [--fresh] < FILE" in done.stdout
    done = programs.run([TOP / "run", "--frsh"], capture_output=True, text=True, timeout=TIMEOUT)
    assert (done.returncode, done.stdout) == (2, "")
    assert "./run [--fresh] < FILE" in done.stderr


@pytest.fixture(name="install")
def fixture_install(tmp_path):
    """Returns a function that runs install_packages with package tools that only record their calls."""
    tools = tmp_path / "tools"
    tools.mkdir()
    for name in ("sh", "env", "sed", "tr", "head", "grep"):
        (tools / name).symlink_to(shutil.which(name))

    def install(*groups, installed, user=1000, sudo=True, apt_get=":"):
        scripts = {
            "id": f"echo {user}",
            "dpkg-query": "".join(f"echo '{name} installed';" for name in installed),
            "apt-get": f"echo apt-get $* >>{tmp_path}/did; {apt_get}",
        }
        if sudo:
            scripts["sudo"] = f'echo sudo >>{tmp_path}/did; "$@"'
        scripts["sleep"] = ":"
        for name, script in scripts.items():
            (tools / name).write_text(f"#!/bin/sh\n{script}\n")
            (tools / name).chmod(0o755)
        done = programs.run(
            [TOP / "scripts/install_packages", *groups],
            env={"PATH": str(tools)},
            capture_output=True,
            text=True,
            timeout=TIMEOUT,
        )
        did = tmp_path / "did"
        return done, did.read_text().splitlines() if did.exists() else []

    return install


BUILD_PACKAGES = ["g++", "cmake", "make", "ninja-build", "libreadline-dev"]


def test_install_packages_does_nothing_when_nothing_is_missing(install):
    done, did = install("build", installed=BUILD_PACKAGES)
    assert (done.returncode, done.stdout, done.stderr, did) == (0, "", "", [])


def test_install_packages_installs_only_what_is_missing(install):
    done, did = install("build", installed=BUILD_PACKAGES[:2], user=0)
    assert done.returncode == 0
    assert "for: build" in done.stderr
    assert did == [
        "apt-get update -q",
        "apt-get install -q -y --no-install-recommends make ninja-build libreadline-dev",
    ]


def test_install_packages_uses_sudo_when_not_root(install):
    done, did = install("build", installed=BUILD_PACKAGES[1:])
    assert done.returncode == 0
    assert did == [
        "sudo",
        "apt-get update -q",
        "sudo",
        "apt-get install -q -y --no-install-recommends g++",
    ]


def test_install_packages_says_what_to_do_without_sudo(install):
    done, did = install("build", installed=BUILD_PACKAGES[1:], sudo=False)
    assert (done.returncode, did) == (1, [])
    assert "apt-get install -y g++\n" in done.stderr


def test_install_packages_refuses_an_unknown_group(install):
    done, did = install("biuld", installed=[])
    assert (done.returncode, did) == (2, [])
    assert "no group biuld" in done.stderr


def test_install_packages_waits_while_the_package_manager_is_in_use(install, tmp_path):
    held = "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 17 (apt-get)"
    done, did = install(
        "build",
        installed=BUILD_PACKAGES[1:],
        user=0,
        apt_get=f"[ $(grep -c . {tmp_path}/did) -gt 3 ] || {{ echo '{held}' >&2; exit 100; }}",
    )
    assert done.returncode == 0, done.stderr
    assert done.stderr.count("Waiting for the package manager") == 1
    assert "process 17 (apt-get)" in done.stderr
    assert [line.split()[1] for line in did] == ["update"] * 4 + ["install"]


def test_install_packages_fails_when_packages_are_unavailable(install):
    done, did = install(
        "build",
        installed=BUILD_PACKAGES[1:],
        user=0,
        apt_get="echo 'E: Unable to locate package g++' >&2; exit 100",
    )
    assert done.returncode == 1
    assert "Unable to locate package g++\n" in done.stderr
    assert "could not install: g++\n" in done.stderr
    assert [line.split()[1] for line in did] == ["update", "install"]

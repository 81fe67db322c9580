"""Keys that send signals, requests to end, and lost terminals, whatever the session is doing.

Outcomes in the tables:

    stays     nothing ends; what is typed or awaited is unchanged
    a key     it is an ordinary key, part of what is typed
    new login the login begins again with the user name; no attempt is used up
    drops it  the typed line is dropped and a new prompt shown on a new line
    cancels   the transfer fails before anything is run, and the prompt is back
    stops     the session stops; back in the foreground it continues where it was
    ends it   the running program ends and the session continues
    waits     the session waits for the running program, then ends with status 0
    hangs up  the running program gets SIGHUP and ends, then the session ends with status 0
    0, 1      the session ends at once with this status; a half-typed answer does not count

In every case the back end receives exactly one logout, no program is left running, and the terminal's
modes are restored. Settings typed before are kept while the session continues. In a deaf save the
client ignores SIGHUP.
"""

import fcntl
import os
import re
import signal
import termios
import time

import pytest

from console import PASSWORD, PROMPT, REFUSAL, SAVE_FILE, SHELL, USER, wait_until
from gateway_processes import Sandbox, running

# Another process is the session leader, as on the development gateway or when a shell starts this one.
# For Ctrl-Z that is a shell with job control.
NOT_SESSION_LEADER = r"""
                    Ctrl-C     Ctrl-\    Ctrl-Z   SIGTERM  SIGHUP  terminal closed
user name           new login  stays     stops    1        1       1
password            new login  a key     a key    1        1       1
prompt              drops it   stays     stops    0        0       0
backup server       cancels    stays     stops    0        0       0
backup port         cancels    stays     stops    0        0       0
backup path         cancels    stays     stops    0        0       0
backup user name    cancels    stays     stops    0        0       0
backup password     cancels    a key     a key    0        0       0
get                 ends it    ends it   stops    waits    waits   hangs up
save                ends it    ends it   stops    waits    waits   hangs up
deaf save           ends it    ends it   stops    waits    waits   waits
show                ends it    ends it   stops    waits    waits   hangs up
transfer            ends it    ends it   stops    waits    waits   hangs up
"""

# The shell is the session leader, as at a device's console, and passes a hang-up on. Nothing could
# bring it back to the foreground, so Ctrl-Z does not stop it.
SESSION_LEADER = r"""
                    Ctrl-C     Ctrl-\    Ctrl-Z   SIGTERM  SIGHUP    terminal closed
user name           new login  stays     stays    1        1         1
password            new login  a key     a key    1        1         1
prompt              drops it   stays     stays    0        0         0
backup server       cancels    stays     stays    0        0         0
backup port         cancels    stays     stays    0        0         0
backup path         cancels    stays     stays    0        0         0
backup user name    cancels    stays     stays    0        0         0
backup password     cancels    a key     a key    0        0         0
get                 ends it    ends it   stays    waits    hangs up  hangs up
save                ends it    ends it   stays    waits    hangs up  hangs up
deaf save           ends it    ends it   stays    waits    waits     waits
show                ends it    ends it   stays    waits    hangs up  hangs up
transfer            ends it    ends it   stays    waits    hangs up  hangs up
"""

KEYS = {"Ctrl-C": b"\x03", "Ctrl-\\": b"\x1c", "Ctrl-Z": b"\x1a"}
SIGNALS = {"SIGTERM": signal.SIGTERM, "SIGHUP": signal.SIGHUP}
KILL_LINE = b"\x15"
JOB_CONTROL_SHELL = ("/usr/bin/dash", "-i")
JOB_CONTROL_PROMPT = b"# "
BACKUP = (
    (b"Server: ", b"10.0.0.1"),
    (b"Port: ", b"2121"),
    (b"Server path: ", b"/backups"),
    (b"Username: ", b"ftpuser"),
    (b"Password: ", b"ftppass"),
)
UPLOAD = "wput ftp://ftpuser:ftppass@10.0.0.1:2121/backups"
LAST_LOG_LINE = b"the last line of the log\n"
# What runs while the session logs out: the client, which waits for its cat, and the back end.
RUNNING_AT_THE_END = ["cat", "fcgiclient", "gateway_backend", "tessel"]
# Seconds of processor time per second: far less than a busy loop uses, even on a busy machine.
IDLE = 0.1

# A stand-in that keeps a journal, and waits while there is a pipe to wait for.
SLOW_PROGRAM = b"""
note() { echo "$name$1" >>/record/journal; }
case ${0##*/}-$PATH_INFO in
wput-*)
    for last; do :; done
    name="wput ${last%/*}"
    hold=/record/hold
    ;;
*-logout.cgi)
    name=$PATH_INFO
    hold=/record/hold_logout
    ;;
*)
    name=$PATH_INFO
    hold=/record/hold
    [ ! -e /record/deaf ] || trap '' HUP
    ;;
esac
note
[ ! -p "$hold" ] || cat "$hold" || exit 1
note " ended"
"""
# The states with a running program that can be held.
WHILE_RUNNING = ("get", "save", "deaf save", "transfer")
SESSION_CONTINUES = ("stays", "a key", "new login", "drops it", "cancels", "stops", "ends it")


def entries(table):
    """Yields the table's entries: what the session is doing, what happens, the outcome."""
    events, *states = (re.split(r"\s{2,}", line.strip()) for line in table.strip().split("\n"))
    for state, *outcomes in states:
        assert len(outcomes) == len(events)
        for event, outcome in zip(events, outcomes):
            yield pytest.param(state, event, outcome, id=f"{state}-{event}")


class Scene:
    """Takes a session to a state, triggers an event, and observes the result."""

    def __init__(self, device, state):
        self.device = device
        self.console = None
        self.sandbox = None
        self.state = state
        self.has_terminal = True
        self.job_control = False
        self.held = {}
        self.asked = None
        device.stand_in("fcgiclient", SLOW_PROGRAM)
        device.stand_in("wput", SLOW_PROGRAM)
        if state in WHILE_RUNNING:
            self.hold("hold")
        self.hold("hold_logout")
        if state == "deaf save":
            device.write("/record/deaf")
        # More than a terminal buffers.
        device.write("/var/log/cm.log", b"a line of the log\n" * 30000 + LAST_LOG_LINE)
        self.steps = STEPS[state](self)

    def open(self, session_leader=False, job_control=False):
        self.job_control = job_control
        if session_leader:
            command = ("/usr/bin/setsid", "--ctty", SHELL)
            self.console = self.device.console(*command, prepare=give_up_terminal)
        elif job_control:
            self.console = self.device.console(*JOB_CONTROL_SHELL)
            self.console.read_until(JOB_CONTROL_PROMPT)
            self.console.enter(b"tessel")
        else:
            self.console = self.device.console()
        next(self.steps)
        self.asked = self.console.screen.count(b": ")
        self.sandbox = Sandbox(self.device.root)

    def trigger(self, event):
        if event in KEYS:
            self.console.type(KEYS[event])
        elif event in SIGNALS:
            self.signal_shell(SIGNALS[event])
        else:
            self.has_terminal = False
            self.console.hang_up()

    def return_to_prompt(self):
        """Takes the session from its state back to its prompt."""
        next(self.steps, None)

    def journal(self):
        if not self.device.exists("/record/journal"):
            return []
        return self.device.read("/record/journal").decode().splitlines()

    def hold(self, name):
        """Makes the programs that open this pipe wait until they are released."""
        os.mkfifo(self.device.path(f"/record/{name}"))

    def await_program(self, name):
        """Waits for a program that is held."""

        def is_held():
            try:
                # Fails while the program does not read.
                hold = os.open(self.device.path(f"/record/{name}"), os.O_WRONLY | os.O_NONBLOCK)
            except OSError:
                return False
            self.held[name] = os.fdopen(hold, "wb", 0)
            return True

        wait_until(is_held)

    def release(self, name):
        self.device.remove(f"/record/{name}")
        self.held.pop(name).close()

    def signal_shell(self, number):
        """Sends a signal to the shell only, and waits until it is delivered."""
        shell = self.sandbox.process("tessel")
        os.kill(shell, number)
        wait_until(lambda: not is_pending(shell, number))

    def is_idle(self):
        """Returns whether almost no processor time is used during the next second."""
        before = self.sandbox.processor_time()
        time.sleep(1)  # this is the measurement
        return self.sandbox.processor_time() - before < IDLE

    # Generators: the steps up to the state, then those back to the prompt.

    def log_in(self):
        self.console.log_in()
        self.console.command(b"a=1")

    def type_and_wait(self, text):
        self.console.type(text)
        self.console.read_until(text)

    def at_user_name(self):
        self.console.read_until(b"Username: ")
        self.type_and_wait(USER)
        yield
        self.console.enter(b"")
        self.console.read_until(b"Password: ")
        self.console.exchange(PASSWORD, PROMPT, echo=b"")
        self.console.command(b"a=1")

    def at_password(self):
        self.console.read_until(b"Username: ")
        self.console.exchange(USER, b"Password: ")
        self.console.type(PASSWORD)
        yield
        self.console.enter(b"")
        self.console.read_until(PROMPT)
        self.console.command(b"a=1")

    def at_prompt(self):
        self.log_in()
        self.type_and_wait(b"save")
        yield
        self.console.enter(b"")
        self.console.read_until(PROMPT)

    def at_backup_question(self, number):
        self.log_in()
        self.console.enter(b"backup")
        self.answer(BACKUP[:number])
        question, answer = BACKUP[number]
        self.console.read_until(PROMPT + question)
        self.console.type(answer)
        if question != b"Password: ":
            self.console.read_until(answer)
        yield
        self.console.enter(b"")
        self.answer(BACKUP[number + 1 :])
        self.console.read_until(b"Configuration backup finished!\n" + PROMPT)

    def answer(self, questions):
        for question, answer in questions:
            self.console.read_until(PROMPT + question)
            self.console.enter(answer)

    def while_waiting(self, command):
        self.log_in()
        self.console.enter(command)
        self.await_program("hold")
        yield
        self.release("hold")
        self.console.read_until(PROMPT)

    def while_transferring(self):
        self.log_in()
        self.console.enter(b"backup")
        self.answer(BACKUP)
        self.await_program("hold")
        yield
        self.release("hold")
        self.console.read_until(b"Configuration backup finished!\n" + PROMPT)

    def while_showing(self):
        self.log_in()
        self.console.enter(b"show cm")
        self.console.read_until(b"a line of the log\n")
        yield
        self.console.read_until(LAST_LOG_LINE + PROMPT)

    def while_logging_out(self):
        self.console.log_in()
        self.console.enter(b"exit")
        self.await_program("hold_logout")
        yield

    def while_logging_out_after_refusals(self):
        for _ in range(3):
            self.console.read_until(b"Username: ")
            self.console.exchange(USER, b"Password: ")
            self.console.enter(b"wrong")
        self.await_program("hold_logout")
        yield


STEPS = {
    "user name": Scene.at_user_name,
    "password": Scene.at_password,
    "prompt": Scene.at_prompt,
    "backup server": lambda scene: scene.at_backup_question(0),
    "backup port": lambda scene: scene.at_backup_question(1),
    "backup path": lambda scene: scene.at_backup_question(2),
    "backup user name": lambda scene: scene.at_backup_question(3),
    "backup password": lambda scene: scene.at_backup_question(4),
    "get": lambda scene: scene.while_waiting(b"get sip"),
    "save": lambda scene: scene.while_waiting(b"save"),
    "deaf save": lambda scene: scene.while_waiting(b"save"),
    "show": Scene.while_showing,
    "transfer": Scene.while_transferring,
    "logout": Scene.while_logging_out,
    "logout after wrong logins": Scene.while_logging_out_after_refusals,
}
# The program that runs in a state, or that the half-typed line would run.
PROGRAMS = {
    "prompt": "putconf.cgi",
    "get": "getconfsummary.cgi",
    "save": "putconf.cgi",
    "deaf save": "putconf.cgi",
    "transfer": UPLOAD,
    **{state: UPLOAD for state in STEPS if state.startswith("backup")},
}


def give_up_terminal():
    """Gives up standard input as controlling terminal, so that another session can take it."""
    signal.signal(signal.SIGHUP, signal.SIG_IGN)
    fcntl.ioctl(0, termios.TIOCNOTTY)
    signal.signal(signal.SIGHUP, signal.SIG_DFL)


def programs_running(device):
    """Returns the names of all processes except command interpreters, whose number varies."""
    return sorted(name for name in running(device.root).values() if name not in ("sh", "dash"))


def is_pending(process, number):
    with open(f"/proc/{process}/status", encoding="ascii") as status:
        pending = re.findall(r"^S\w+Pnd:\s*([0-9a-f]+)$", status.read(), re.MULTILINE)
    assert len(pending) == 2
    return any(int(mask, 16) >> (number - 1) & 1 for mask in pending)


def stays(scene):
    scene.console.read_until(b"^")  # the echo of the key
    scene.return_to_prompt()
    expect_session_continues(scene)


def a_key(scene):
    assert not scene.console.modes()[3] & (termios.ISIG | termios.ECHO)
    scene.console.type(KILL_LINE + (PASSWORD if scene.state == "password" else BACKUP[4][1]))
    scene.return_to_prompt()
    expect_session_continues(scene)


def new_login(scene):
    scene.console.read_until(b"\nUsername: ")
    # This works any number of times.
    for _ in range(3):
        scene.console.type(KEYS["Ctrl-C"])
        scene.console.read_until(b"^C\nUsername: ")
    scene.console.type(USER)
    if scene.state == "password":
        scene.console.exchange(b"", b"Password: ", echo=USER)
        scene.console.type(PASSWORD)
    scene.return_to_prompt()
    assert REFUSAL not in scene.console.screen
    expect_session_continues(scene)


def drops_it(scene):
    scene.console.read_until(b"^C\n" + PROMPT)
    expect_session_continues(scene)


def cancels(scene):
    scene.console.read_until(b"\nConfiguration backup failed!\n" + PROMPT)
    expect_session_continues(scene)


def stops(scene):
    scene.console.read_until(b"Stopped")
    scene.console.read_until(JOB_CONTROL_PROMPT)
    assert scene.console.modes() == scene.console.modes_at_start()
    scene.console.enter(b"fg")
    scene.console.read_until(b"tessel\n")
    scene.return_to_prompt()
    expect_session_continues(scene)


def ends_it(scene):
    scene.console.read_until(PROMPT)
    if scene.held:
        scene.release("hold")
    expect_session_continues(scene)


def waits(scene):
    if scene.state == "show":
        scene.console.read_until(LAST_LOG_LINE)
    else:
        assert scene.has_terminal or scene.is_idle()
        scene.release("hold")
    expect_end(scene, 0)


def ends_with(status):
    def expectation(scene):
        expect_end(scene, status)
        # No further question was asked, and no answer judged.
        assert scene.console.screen.count(b": ") == scene.asked
        assert REFUSAL not in scene.console.screen

    return expectation


# {outcome: (what checks it, fate of the program)}
OUTCOMES = {
    "stays": (stays, "ended"),
    "a key": (a_key, "ended"),
    "new login": (new_login, "ended"),
    "drops it": (drops_it, "never begun"),
    "cancels": (cancels, "never begun"),
    "stops": (stops, "ended"),
    "ends it": (ends_it, "killed"),
    "waits": (waits, "ended"),
    "hangs up": (ends_with(0), "killed"),
    "0": (ends_with(0), "never begun"),
    "1": (ends_with(1), "never begun"),
}


def expect_end(scene, status):
    """Asserts that the session logs out, with nothing else left running, and ends."""
    if "hold_logout" not in scene.held:
        scene.await_program("hold_logout")
    wait_until(lambda: programs_running(scene.device) == RUNNING_AT_THE_END)
    assert scene.has_terminal or scene.is_idle()
    scene.release("hold_logout")
    if scene.job_control:
        # The exit status of the sandbox is that of the job-control shell.
        scene.console.read_until(JOB_CONTROL_PROMPT)
        assert scene.console.modes() == scene.console.modes_at_start()
        scene.console.exchange(b"echo status $?", b"status %d\n" % status)
        scene.console.enter(b"exit")
        scene.console.end()
    elif scene.has_terminal:
        assert scene.console.end()[0] == status
        assert scene.console.modes() == scene.console.modes_at_start()
    else:
        assert scene.console.status_after_hang_up() == status


def expect_session_continues(scene):
    already_saved = "putconf.cgi" in scene.journal()
    assert scene.console.command(b"save") == (b"ERROR: Nothing to save\n" if already_saved else b"")
    assert scene.device.read(SAVE_FILE) == b"VERSION=2.1.4\na=1\n"
    scene.console.enter(b"exit")
    expect_end(scene, 0)


def expected_journal(state, outcome, fate):
    program = PROGRAMS.get(state)
    journal = []
    if program and fate != "never begun":
        journal += [program] if fate == "killed" else [program, f"{program} {fate}"]
    if outcome in SESSION_CONTINUES and "putconf.cgi" not in journal:
        journal += ["putconf.cgi", "putconf.cgi ended"]
    return journal + ["logout.cgi", "logout.cgi ended"]


def play(device, state, event, outcome, session_leader):
    scene = Scene(device, state)
    scene.open(session_leader, job_control=event == "Ctrl-Z" and not session_leader)
    scene.trigger(event)
    expectation, fate = OUTCOMES[outcome]
    expectation(scene)
    assert scene.journal() == expected_journal(state, outcome, fate)
    assert scene.sandbox.has_ended()


@pytest.mark.parametrize("state, event, outcome", entries(NOT_SESSION_LEADER))
def test_shell_that_is_not_the_session_leader(device, state, event, outcome):
    play(device, state, event, outcome, session_leader=False)


@pytest.mark.parametrize("state, event, outcome", entries(SESSION_LEADER))
def test_shell_that_is_the_session_leader(device, state, event, outcome):
    play(device, state, event, outcome, session_leader=True)


@pytest.mark.parametrize("state", ["get", "save", "show", "transfer"])
def test_program_is_hung_up_when_the_terminal_closes_after_a_request_to_end(device, state):
    scene = Scene(device, state)
    scene.open(session_leader=True)
    scene.trigger("SIGTERM")
    scene.trigger("terminal closed")
    expect_end(scene, 0)
    assert scene.journal() == expected_journal(state, "hangs up", "killed")
    assert scene.sandbox.has_ended()


@pytest.mark.parametrize("session_leader", [False, True])
@pytest.mark.parametrize("event", ["SIGTERM", "SIGHUP", "terminal closed"])
@pytest.mark.parametrize("state, status", [("logout", 0), ("logout after wrong logins", 1)])
def test_logout_that_has_begun_is_finished(device, state, status, event, session_leader):
    scene = Scene(device, state)
    scene.open(session_leader)
    scene.trigger(event)
    expect_end(scene, status)
    assert scene.journal() == ["logout.cgi", "logout.cgi ended"]
    assert scene.sandbox.has_ended()

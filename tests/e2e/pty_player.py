"""What the end-to-end tests share: a console player started on a pseudo-terminal and read
without ever blocking it, and the recorder of a sink's monitor."""
import fcntl, os, pty, select, struct, subprocess, termios


def ahead_of_the_machine():
    """Runs the caller at nice -10 where allowed (root), so that a busy machine does not
    starve the sound; elsewhere as it is."""
    try:
        os.nice(-10)
    except OSError:
        pass


def spawn(argv, ahead=True, size=None):
    """Starts argv[0] with argv on a new pseudo-terminal of `size` (rows, columns) if given;
    returns (pid, terminal fd)."""
    pid, fd = pty.fork()
    if pid == 0:
        if ahead:
            ahead_of_the_machine()
        if size is not None:
            fcntl.ioctl(1, termios.TIOCSWINSZ, struct.pack('HHHH', size[0], size[1], 0, 0))
        os.execv(argv[0], argv)
    return pid, fd


def read_ready(fd):
    """Everything the player has written and not yet read, and whether its terminal has
    closed (the player ended)."""
    out = b''
    while select.select([fd], [], [], 0)[0]:
        try:
            data = os.read(fd, 65536)
        except OSError:
            data = b''
        if not data:
            return out, True
        out += data
    return out, False


def record(path, pid_file, rate=44100, ahead=True, monitor='e2e.monitor'):
    """Starts recording the sink's monitor as raw 16-bit stereo into `path`, its process id
    written to `pid_file` for the script's clean-up."""
    recorder = subprocess.Popen(['parec', '-d', monitor, '--raw', '--format=s16le', '--rate=%d' % rate,
                                 '--channels=2'], stdout=open(path, 'wb'),
                                preexec_fn=ahead_of_the_machine if ahead else None)
    if pid_file is not None:
        open(pid_file, 'w').write(str(recorder.pid))
    return recorder

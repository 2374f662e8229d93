"""Watching processes from outside, for the tests and the benchmarks: a
process's threads and their processor times, memory, descendants, a
session's members, signal handlers, and cgroups of one's own. Built on
psutil; what psutil does not read (a session's members, per-thread states and
context switches, run-queue waits, the signals a process catches) is read
here, once.

Everything here looks only at processes the caller names: one it started, its
descendants or its session, never every process of a name.
"""
import contextlib
import fcntl
import os
import re
import time

import psutil

# A processor taken offline leaves every version 1 cpuset of the machine
# until it is given back, and a container started meanwhile is refused it:
# a test that takes one offline holds this lock alone, and one that starts
# containers shares it, in every preset and every clone on the machine.
PROCESSORS_LOCK = "/tmp/vecload-processors.lock"


@contextlib.contextmanager
def hold_processors(alone):
    """The machine's processors held `alone` (to take one offline) or shared (to start containers in a cpuset)."""
    with open(PROCESSORS_LOCK, "a", encoding="utf-8") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX if alone else fcntl.LOCK_SH)
        try:
            yield
        finally:
            fcntl.flock(lock, fcntl.LOCK_UN)


def alive(process):
    """Whether a process seen earlier still runs: the same one, not a process
    that has taken its id since, and not a zombie."""
    try:
        return process.is_running() and process.status() != psutil.STATUS_ZOMBIE
    except psutil.NoSuchProcess:
        return False


def survivors(processes, timeout):
    """Those of `processes` (seen earlier) still running once they have all
    ended or `timeout` seconds have passed."""
    deadline = time.monotonic() + timeout
    while any(alive(p) for p in processes) and time.monotonic() < deadline:
        time.sleep(0.05)
    return [p for p in processes if alive(p)]


def session_members(session):
    """The live processes of a session, by its id (psutil has no session)."""
    members = []
    for process in psutil.process_iter():
        try:
            if os.getsid(process.pid) == session and alive(process):
                members.append(process)
        except (ProcessLookupError, PermissionError):
            continue
    return members


def process_tree(pid):
    """A process and all its descendants, or nothing once it has gone."""
    try:
        root = psutil.Process(pid)
        return [root, *root.children(recursive=True)]
    except psutil.NoSuchProcess:
        return []


def descendant_pids(pid):
    """A process's descendants, from the kernel's list of each task's
    children: psutil's children() reads every process of the system, too
    slow for the fine poll that times a start."""
    descendants, waiting = [], [pid]
    while waiting:
        parent = waiting.pop()
        try:
            for tid in os.listdir("/proc/%d/task" % parent):
                with open("/proc/%d/task/%s/children" % (parent, tid)) as f:
                    found = [int(child) for child in f.read().split()]
                descendants += found
                waiting += found
        except (FileNotFoundError, ProcessLookupError):
            pass
    return descendants


def descendant_count(pid):
    """How many descendants a process has (see descendant_pids)."""
    return len(descendant_pids(pid))


def children(pid):
    """A process's children, or nothing once it has gone."""
    try:
        return psutil.Process(pid).children()
    except psutil.NoSuchProcess:
        return []


def thread_times(pid):
    """Processor seconds used so far by each thread of a process, by thread id."""
    return {thread.id: thread.user_time + thread.system_time for thread in psutil.Process(pid).threads()}


def thread_affinities(pid):
    """The processors each thread of a process may run on, by thread id."""
    affinities = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            affinities[int(tid)] = os.sched_getaffinity(int(tid))
        except OSError:
            continue
    return affinities


def expand_list(text):
    """The processors of a kernel list, "0-3,8"."""
    found = []
    for part in text.strip().split(","):
        first, _, last = part.partition("-")
        found += range(int(first), int(last or first) + 1)
    return found


def thread_places(pid):
    """Where each thread of a process may run and runs, by thread id: its
    mask as the kernel holds it (Cpus_allowed_list, which keeps processors
    offline too) and the processor it runs on or last ran on (field 39 of its
    stat)."""
    places = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                allowed = re.search(r"^Cpus_allowed_list:\s*(\S+)", f.read(), re.M).group(1)
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                # The command's name, in parentheses, may hold spaces.
                fields = f.read().rpartition(")")[2].split()
        except OSError:
            continue
        places[int(tid)] = (set(expand_list(allowed)), int(fields[36]))
    return places


def thread_count(pid):
    try:
        return psutil.Process(pid).num_threads()
    except psutil.NoSuchProcess:
        return 0


def thread_facts(processes):
    """Every thread of the processes: (pid, tid) -> its state ("R" while it
    runs or waits for a processor), user and system seconds, and voluntary
    and involuntary context switches. psutil has these per process only."""
    ticks = os.sysconf("SC_CLK_TCK")
    found = {}
    for process in processes:
        try:
            tids = os.listdir("/proc/%d/task" % process.pid)
        except FileNotFoundError:
            continue
        for tid in tids:
            folder = "/proc/%d/task/%s/" % (process.pid, tid)
            try:
                with open(folder + "stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                with open(folder + "status") as f:
                    status = dict(line.split(":", 1) for line in f if ":" in line)
            except (FileNotFoundError, ProcessLookupError):
                continue
            found[(process.pid, int(tid))] = {
                "state": fields[0],
                "user": int(fields[11]) / ticks,
                "system": int(fields[12]) / ticks,
                "voluntary": int(status["voluntary_ctxt_switches"]),
                "involuntary": int(status["nonvoluntary_ctxt_switches"]),
            }
    return found


def scheduling(pid):
    """Seconds a process's main thread has run on a processor and waited in a
    run queue for one (the kernel's schedstat, which psutil does not read)."""
    with open("/proc/%d/task/%d/schedstat" % (pid, pid)) as f:
        running, waiting, _ = f.read().split()
    return int(running) / 1e9, int(waiting) / 1e9


def process_times(pid):
    """Seconds all threads of a process have run on a processor and waited in
    a run queue for one, as the kernel counts them (schedstat); threads that
    have ended are not counted."""
    running = waiting = 0
    try:
        tids = os.listdir("/proc/%d/task" % pid)
    except FileNotFoundError:
        return 0.0, 0.0
    for tid in tids:
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                ran, waited, _ = f.read().split()
        except (FileNotFoundError, ProcessLookupError):
            continue
        running, waiting = running + int(ran), waiting + int(waited)
    return running / 1e9, waiting / 1e9


def throttled_periods(folder):
    """How many of a cgroup's periods its CPU quota has throttled."""
    with open(os.path.join(folder, "cpu.stat")) as f:
        return int(dict(line.split() for line in f)["nr_throttled"])


def workers_not_yet_run(pid, threads):
    """How many of a process's threads (threads=True) or of its descendant
    processes' first threads (threads=False) have not yet run on a
    processor (schedstat's run time is still zero), and how many there are."""
    if threads:
        try:
            tasks = ["/proc/%d/task/%s/schedstat" % (pid, tid) for tid in os.listdir("/proc/%d/task" % pid)]
        except FileNotFoundError:
            return 0, 0
    else:
        tasks = ["/proc/%d/task/%d/schedstat" % (child, child) for child in descendant_pids(pid)]
    idle = 0
    for path in tasks:
        try:
            with open(path) as f:
                idle += f.read().startswith("0 ")
        except (FileNotFoundError, ProcessLookupError):
            idle += 1
    return idle, len(tasks)


def memory(processes):
    """Resident, proportional and virtual memory summed over processes, in MiB."""
    rss = pss = vms = 0
    for process in processes:
        try:
            info = process.memory_full_info()
        except psutil.NoSuchProcess:
            continue
        rss, pss, vms = rss + info.rss, pss + info.pss, vms + info.vms
    return rss / 2**20, pss / 2**20, vms / 2**20


def virtual_memory(pid):
    """A process's virtual memory size (VmSize) in bytes."""
    return psutil.Process(pid).memory_info().vms


def handled_signals(pid):
    """The signals a process has a handler for (SigCgt)."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("SigCgt:"):
                mask = int(line.split()[1], 16)
                return {number for number in range(1, 65) if mask & (1 << (number - 1))}
    return set()


def cgroup_hierarchy(controller):
    """The mount point of a cgroup hierarchy that holds `controller`, and
    whether it is cgroup v2, or (None, None). Where v1 holds the controller,
    v2 cannot."""
    version2 = None
    for _, point, is_version2, options in mounted_cgroups():
        if not is_version2 and controller in options:
            return point, False
        if is_version2 and not version2:
            try:
                with open(os.path.join(point, "cgroup.controllers")) as f:
                    if controller in f.read().split():
                        version2 = point
            except OSError:
                pass
    return (version2, True) if version2 else (None, None)


def usable_cgroup_hierarchy(controller):
    """As cgroup_hierarchy, with the reason instead where cgroups of one's own
    cannot be made there: (mount point, is v2, None) or (None, None, why)."""
    if os.geteuid() != 0:
        return None, None, "making cgroups needs root"
    point, version2 = cgroup_hierarchy(controller)
    if not point:
        return None, None, "no cgroup hierarchy with the %s controller is mounted" % controller
    if not os.access(point, os.W_OK):
        return None, None, "the %s hierarchy at %s is not writable" % (controller, point)
    return point, version2, None


def mounted_cgroups():
    """The cgroup file systems of this process's view, from mountinfo: one
    (hierarchy folder mounted, mount point, is v2, super options) each."""
    mounts = []
    with open("/proc/self/mountinfo") as f:
        for line in f:
            fields = line.split()
            dash = fields.index("-", 6)
            kind = fields[dash + 1]
            if kind in ("cgroup", "cgroup2"):
                # Paths come with space, tab, newline and backslash escaped as \ooo.
                root, point = (re.sub(r"\\([0-3][0-7]{2})", lambda m: chr(int(m.group(1), 8)), fields[i])
                               for i in (3, 4))
                options = fields[dash + 3].split(",") if len(fields) > dash + 3 else []
                mounts.append((root, point, kind == "cgroup2", options))
    return mounts


def cpu_limit_of_folder(folder, mount_point, version2, exact=False):
    """The tightest CPU bandwidth quota of a cgroup folder and its parents up
    to the mount point, in whole CPUs rounded up (exact: as a fraction); None
    for none."""
    tightest = None
    while True:
        try:
            if version2:
                with open(os.path.join(folder, "cpu.max")) as f:
                    quota, period = f.read().split()
            else:
                with open(os.path.join(folder, "cpu.cfs_quota_us")) as f:
                    quota = f.read().strip()
                with open(os.path.join(folder, "cpu.cfs_period_us")) as f:
                    period = f.read().strip()
            if quota != "max" and int(quota) > 0 and int(period) > 0:
                cpus = int(quota) / int(period) if exact else -(-int(quota) // int(period))
                tightest = cpus if tightest is None else min(tightest, cpus)
        except (OSError, ValueError):
            pass
        if os.path.normpath(folder) == os.path.normpath(mount_point):
            return tightest
        folder = os.path.dirname(folder)


def cpu_limit(pid="self", exact=False):
    """The CPU limit of a process's cgroup, in whole CPUs (exact: as the
    fraction it is), worked out from the machine's files as the kernel shows
    them: the tightest quota from its cgroup up to its hierarchy's mount
    point, in the v1 hierarchy of the cpu controller where there is one, else
    in v2. None where there is none."""
    with open("/proc/%s/cgroup" % pid) as f:
        memberships = [line.rstrip("\n").split(":", 2) for line in f if line.count(":") >= 2]
    mounts = mounted_cgroups()
    for version2 in (False, True):
        for hierarchy, controllers, path in memberships:
            if version2 != (hierarchy == "0" and controllers == "") or \
                    (not version2 and "cpu" not in controllers.split(",")):
                continue
            for root, point, mount_version2, options in mounts:
                if mount_version2 != version2 or (not version2 and "cpu" not in options):
                    continue
                if root == "/":
                    relative = path
                elif path == root or path.startswith(root + "/"):
                    relative = path[len(root):]
                else:
                    continue
                return cpu_limit_of_folder(point + relative.rstrip("/"), point, version2, exact)
            break
    return None


def usable_processors(cpus, pid="self"):
    """What vecload's processor count comes to for a process: `cpus`
    processors of its mask, lowered to its cgroup's CPU limit."""
    limit = cpu_limit(pid)
    return cpus if limit is None else min(cpus, limit)


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def make_cgroup(parent, name, version2, controller):
    """A new cgroup below `parent`, with `controller` enabled for it on v2."""
    if version2:
        write(os.path.join(parent, "cgroup.subtree_control"), "+" + controller)
    folder = os.path.join(parent, name)
    os.mkdir(folder)
    return folder


def limit_cpu(folder, version2, cpus, period=100000):
    """A CPU bandwidth quota of `cpus` processors per `period` microseconds."""
    quota = int(cpus * period)
    if version2:
        write(os.path.join(folder, "cpu.max"), "%d %d" % (quota, period))
    else:
        write(os.path.join(folder, "cpu.cfs_period_us"), str(period))
        write(os.path.join(folder, "cpu.cfs_quota_us"), str(quota))


def remove_cgroup(folder):
    """Removes an empty cgroup; one whose last process has just died can be
    busy for a moment."""
    for _ in range(100):
        try:
            os.rmdir(folder)
            return
        except FileNotFoundError:
            return
        except OSError:
            time.sleep(0.05)
    os.rmdir(folder)


def join_cgroup(folder):
    """Moves the calling process into a cgroup (for a child's preexec_fn)."""
    write(os.path.join(folder, "cgroup.procs"), str(os.getpid()))

#!/usr/bin/python3
"""Mounts a file system at MOUNT that keeps its files in BACKING and sleeps SECONDS in every fsync,
standing in for a USB stick or a network share that is slow to make a write durable. Prints
"mounted" once the mount answers; unmounts when its standard input closes, or on SIGTERM (libfuse's
own handler).

usage: slow_disk.py BACKING MOUNT SECONDS

Debian's python3-fusepy serves it, so it runs under /usr/bin/python3."""
import errno
import os
import subprocess
import sys
import threading
import time

from fusepy import FUSE, FuseOSError, Operations


class SlowSync(Operations):
    def __init__(self, backing, seconds):
        self.backing = backing
        self.seconds = seconds

    def _path(self, path):
        return os.path.join(self.backing, path.lstrip("/"))

    def __call__(self, op, path, *args):
        try:
            return super().__call__(op, path, *args)
        except OSError as error:
            raise FuseOSError(error.errno or errno.EIO) from error

    def getattr(self, path, fh=None):
        st = os.lstat(self._path(path))
        keys = ("st_mode", "st_nlink", "st_uid", "st_gid", "st_size", "st_atime", "st_mtime", "st_ctime")
        return {key: getattr(st, key) for key in keys}

    def access(self, path, amode):
        if not os.access(self._path(path), amode):
            raise FuseOSError(errno.EACCES)

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._path(path))

    def chmod(self, path, mode):
        os.chmod(self._path(path), mode)

    def chown(self, path, uid, gid):
        os.chown(self._path(path), uid, gid)

    def utimens(self, path, times=None):
        os.utime(self._path(path), times)

    def mkdir(self, path, mode):
        os.mkdir(self._path(path), mode)

    def rmdir(self, path):
        os.rmdir(self._path(path))

    def unlink(self, path):
        os.unlink(self._path(path))

    def rename(self, old, new):
        os.rename(self._path(old), self._path(new))

    def truncate(self, path, length, fh=None):
        os.truncate(self._path(path), length)

    def open(self, path, flags):
        return os.open(self._path(path), flags)

    def create(self, path, mode, fi=None):
        return os.open(self._path(path), os.O_WRONLY | os.O_CREAT | os.O_EXCL, mode)

    def read(self, path, size, offset, fh):
        return os.pread(fh, size, offset)

    def write(self, path, data, offset, fh):
        return os.pwrite(fh, data, offset)

    def flush(self, path, fh):
        return 0

    def release(self, path, fh):
        os.close(fh)

    def fsync(self, path, datasync, fh):
        time.sleep(self.seconds)
        os.fsync(fh)

    def fsyncdir(self, path, datasync, fh):
        time.sleep(self.seconds)

    def statfs(self, path):
        st = os.statvfs(self._path(path))
        keys = ("f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail", "f_ffree", "f_files", "f_flag",
                "f_frsize", "f_namemax")
        return {key: getattr(st, key) for key in keys}


def main():
    backing, mount, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])

    # The mount is there once its root is no longer the folder beneath it.
    under = os.stat(mount).st_dev

    def announce():
        while os.stat(mount).st_dev == under:
            time.sleep(0.02)
        print("mounted", flush=True)
        sys.stdin.read()
        subprocess.run(["umount", "-l", mount], check=False)

    threading.Thread(target=announce, daemon=True).start()
    FUSE(SlowSync(os.path.realpath(backing), seconds), mount, foreground=True, nothreads=False,
         default_permissions=True, big_writes=True)


if __name__ == "__main__":
    main()

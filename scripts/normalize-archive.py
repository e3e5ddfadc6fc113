#!/usr/bin/env python3
"""Rewrites release archives so that the same files give the same bytes.

    scripts/normalize-archive.py --epoch SECONDS ARCHIVE...

Each .zip or .tar.gz is rewritten in place with the same members and
contents, and nothing of the machine or the moment that built it:

  - members in the order of their names;
  - every time is SECONDS (the last commit's time, SOURCE_DATE_EPOCH);
  - owners are 0:0 without names; modes are 0755 for folders and for files
    that anyone may run, 0644 for the others;
  - the gzip stream has no file name and the same time; both archives are
    compressed at level 9 by this Python's zlib.

CPack lays the archives out (the install layout at the root); this script
only takes away what differs between two builds of the same sources.
"""

import argparse
import gzip
import io
import os
import sys
import tarfile
import time
import zipfile


def normal_mode(is_dir, mode):
    if is_dir or mode & 0o111:
        return 0o755
    return 0o644


def normalize_zip(path, epoch):
    with zipfile.ZipFile(path) as source:
        members = sorted(source.infolist(), key=lambda info: info.filename)
        contents = [(info, source.read(info)) for info in members]
    # DOS times have two-second steps and no zone; UTC is the one reading
    # that does not depend on the machine.
    date_time = time.gmtime(max(epoch, 315532800))[:6]
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as target:
        for info, data in contents:
            is_dir = info.filename.endswith("/")
            entry = zipfile.ZipInfo(info.filename, date_time=date_time)
            entry.create_system = 3  # Unix, so that the modes below count
            mode = normal_mode(is_dir, (info.external_attr >> 16) & 0o7777)
            entry.external_attr = ((0o040000 if is_dir else 0o100000) | mode) << 16
            if is_dir:
                entry.external_attr |= 0x10  # the MS-DOS folder bit
                entry.compress_type = zipfile.ZIP_STORED
            else:
                entry.compress_type = zipfile.ZIP_DEFLATED
            target.writestr(entry, data, compresslevel=9)
    return out.getvalue()


def normalize_tar_gz(path, epoch):
    with tarfile.open(path, "r:gz") as source:
        members = sorted(source.getmembers(), key=lambda info: info.name)
        contents = []
        for info in members:
            if not (info.isdir() or info.isfile()):
                sys.exit(f"{path}: {info.name} is neither a file nor a folder")
            data = source.extractfile(info).read() if info.isfile() else None
            contents.append((info, data))
    raw = io.BytesIO()
    with gzip.GzipFile(filename="", mode="wb", fileobj=raw, compresslevel=9,
                       mtime=epoch) as zipped:
        with tarfile.open(fileobj=zipped, mode="w",
                          format=tarfile.USTAR_FORMAT) as target:
            for info, data in contents:
                entry = tarfile.TarInfo(info.name)
                entry.type = info.type
                entry.mode = normal_mode(info.isdir(), info.mode)
                entry.mtime = epoch
                entry.uid = entry.gid = 0
                entry.uname = entry.gname = ""
                if data is None:
                    target.addfile(entry)
                else:
                    entry.size = len(data)
                    target.addfile(entry, io.BytesIO(data))
    return raw.getvalue()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--epoch", type=int, required=True,
                        help="the time of every member, in seconds since 1970")
    parser.add_argument("archives", nargs="+")
    args = parser.parse_args()
    for path in args.archives:
        if path.endswith(".zip"):
            data = normalize_zip(path, args.epoch)
        elif path.endswith(".tar.gz"):
            data = normalize_tar_gz(path, args.epoch)
        else:
            sys.exit(f"{path}: neither .zip nor .tar.gz")
        with open(path, "wb") as out:
            out.write(data)
        os.utime(path, (args.epoch, args.epoch))


if __name__ == "__main__":
    main()

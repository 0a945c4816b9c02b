#!/usr/bin/env python3
"""Byte patches of FAT32 images that mtools cannot make.

fat_patch.py IMAGE rename PATH NAME
    Gives the entry at PATH (8.3 names joined by "/", e.g. DOTS/SUB/.) the
    11 bytes of NAME, padded with spaces.
fat_patch.py IMAGE end-mark PATH
    Turns the entry at PATH into an end-of-directory mark (first byte 0).
fat_patch.py IMAGE cluster PATH CLUSTER
    Gives the entry at PATH the first cluster CLUSTER.
fat_patch.py IMAGE looped-file NAME SIZE
    Writes a root entry NAME of SIZE bytes whose one cluster, the one after
    the root's, links to itself in every FAT and holds random bytes. The
    sector count moves to the 32-bit field first: mkfs.fat writes it to the
    16-bit one on small volumes.
fat_patch.py IMAGE junk COUNT
    Fills the first COUNT free clusters (of the first FAT) with random
    bytes, as a volume's free clusters hold after files were deleted.
"""

import os
import struct
import sys

ENTRY_SIZE = 32


class Image:
    def __init__(self, path):
        self.file = open(path, "r+b")
        boot = self.file.read(512)
        (self.bytes_per_sector, self.sectors_per_cluster, self.reserved,
         self.fats) = struct.unpack_from("<HBHB", boot, 11)
        self.per_fat, self.root = struct.unpack_from("<I4xI", boot, 36)
        self.data = (self.reserved + self.fats * self.per_fat) \
            * self.bytes_per_sector
        self.cluster_size = self.bytes_per_sector * self.sectors_per_cluster

    def cluster_offset(self, cluster):
        return self.data + (cluster - 2) * self.cluster_size

    def write(self, offset, data):
        self.file.seek(offset)
        self.file.write(data)

    def entry(self, path):
        """The offset of the entry at path; its directory's first cluster
        only is searched."""
        cluster = self.root
        offset = None
        for name in path.split("/"):
            self.file.seek(self.cluster_offset(cluster))
            raw = self.file.read(self.cluster_size)
            wanted = short_name(name)
            at = next(i for i in range(0, len(raw), ENTRY_SIZE)
                      if raw[i:i + 11] == wanted)
            offset = self.cluster_offset(cluster) + at
            cluster = struct.unpack_from("<H", raw, at + 26)[0] \
                | struct.unpack_from("<H", raw, at + 20)[0] << 16
        return offset

    def free_clusters(self):
        """The free clusters, lowest first."""
        self.file.seek(self.reserved * self.bytes_per_sector)
        fat = self.file.read(self.per_fat * self.bytes_per_sector)
        for cluster in range(2, len(fat) // 4):
            if struct.unpack_from("<I", fat, 4 * cluster)[0] == 0:
                yield cluster

    def link(self, cluster, value):
        for fat in range(self.fats):
            self.write((self.reserved + fat * self.per_fat)
                       * self.bytes_per_sector + 4 * cluster,
                       struct.pack("<I", value))


def short_name(name):
    if name in (".", ".."):
        return name.ljust(11).encode()
    base, _, extension = name.partition(".")
    return (base.ljust(8) + extension.ljust(3)).encode("latin-1")


def main():
    image = Image(sys.argv[1])
    command = sys.argv[2]
    if command == "rename":
        image.write(image.entry(sys.argv[3]),
                    sys.argv[4].ljust(11).encode("latin-1"))
    elif command == "end-mark":
        image.write(image.entry(sys.argv[3]), b"\0")
    elif command == "cluster":
        cluster = int(sys.argv[4], 0)
        offset = image.entry(sys.argv[3])
        image.write(offset + 20, struct.pack("<H", cluster >> 16))
        image.write(offset + 26, struct.pack("<H", cluster & 0xffff))
    elif command == "looped-file":
        image.file.seek(19)
        sectors, = struct.unpack("<H", image.file.read(2))
        if sectors != 0:
            image.write(19, struct.pack("<H", 0))
            image.write(32, struct.pack("<I", sectors))
        cluster = image.root + 1
        image.write(image.cluster_offset(image.root),
                    short_name(sys.argv[3]) + bytes(15)
                    + struct.pack("<HI", cluster, int(sys.argv[4])))
        image.write(image.cluster_offset(cluster),
                    os.urandom(image.cluster_size))
        image.link(cluster, cluster)
    elif command == "junk":
        clusters = image.free_clusters()
        for _ in range(int(sys.argv[3])):
            image.write(image.cluster_offset(next(clusters)),
                        os.urandom(image.cluster_size))
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main()

#pragma once
// Fixture /proc/self/mountinfo texts for volume classification tests.
namespace zvtest::mountinfo {

/// A desktop: ext4 root, a btrfs home, a vfat stick with a label, tmpfs,
/// proc/sysfs/cgroup pseudo mounts, an NFS and a CIFS share, an sshfs
/// mount, a bind mount of the home folder and a mount point with an
/// escaped space ("\040").
inline constexpr const char* kDesktop =
    "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
    "23 22 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:5 - proc proc rw\n"
    "24 22 0:22 / /sys rw,nosuid,nodev,noexec,relatime shared:6 - sysfs sysfs rw\n"
    "25 24 0:23 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:7 - cgroup2 cgroup2 rw\n"
    "26 22 0:5 / /dev rw,nosuid shared:2 - devtmpfs udev rw,size=8000000k\n"
    "27 26 0:24 / /dev/shm rw,nosuid,nodev shared:3 - tmpfs tmpfs rw\n"
    "28 22 8:3 / /home rw,relatime shared:30 - btrfs /dev/sda3 rw,subvol=/home\n"
    "29 22 8:17 / /media/user/USB\\040STICK rw,nosuid,nodev,relatime shared:40 - vfat /dev/sdb1 rw,uid=1000\n"
    "30 22 0:50 / /mnt/nfs rw,relatime shared:50 - nfs4 server:/export rw,vers=4.2\n"
    "31 22 0:51 / /mnt/share rw,relatime shared:51 - cifs //nas/share rw,vers=3.0\n"
    "32 22 0:52 / /mnt/ssh rw,nosuid,nodev,relatime shared:52 - fuse.sshfs user@host:/home rw\n"
    "33 22 8:3 /home/user /srv/userbind rw,relatime shared:30 - btrfs /dev/sda3 rw,subvol=/home\n"
    "34 22 7:0 / /snap/core/1 ro,nodev,relatime shared:60 - squashfs /dev/loop0 ro\n"
    "35 22 0:25 / /run rw,nosuid,nodev shared:8 - tmpfs tmpfs rw,mode=755\n"
    "36 22 0:30 / /proc/sys/fs/binfmt_misc rw,relatime shared:9 - autofs systemd-1 rw\n";

/// A container: overlay root and a few pseudo file systems.
inline constexpr const char* kContainer =
    "500 400 0:60 / / rw,relatime - overlay overlay rw,lowerdir=/l,upperdir=/u,workdir=/w\n"
    "501 500 0:61 / /proc rw,nosuid,nodev,noexec,relatime - proc proc rw\n"
    "502 500 0:62 / /dev rw,nosuid - tmpfs tmpfs rw,size=65536k,mode=755\n"
    "503 502 0:63 / /dev/pts rw,nosuid,noexec,relatime - devpts devpts rw\n"
    "504 500 0:64 / /sys ro,nosuid,nodev,noexec,relatime - sysfs sysfs ro\n"
    "505 500 253:1 /data /work rw,relatime - ext4 /dev/vda rw\n";

}  // namespace zvtest::mountinfo

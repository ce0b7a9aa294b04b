// tkx-select saving where players keep their games: folders shared with a group or with every
// user, files with ACLs, attributes, flags and several names, bind mounts, append-only folders,
// FAT, exFAT and NTFS drives. Each time, as the user who would save there, and each time the
// file must keep all it carries and change in bytes 41 to 48 only.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <iomanip>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PosixSupport.h"
#include "Support.h"

namespace {

using test::MakeRecord;
using test::Must;
using test::ReadBytes;
using test::RunResult;
using test::WriteBytes;
namespace fs = std::filesystem;

// Two players and the group they share, by number: no accounts are needed.
constexpr uid_t Owner = 61001;
constexpr uid_t Player = 61002;
constexpr gid_t Games = 61100;

// ntfs-3g's DOS attributes, which no list of attributes names.
constexpr const char* DosAttributes = "system.ntfs_attrib_be";

// What a file carries besides its bytes, as root sees it.
struct Carried {
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    nlink_t links = 0;
    std::map<std::string, std::string> attributes;
    int flags = 0;  // chattr's, where the file system has them

    bool operator==(const Carried&) const = default;
};

Carried CarriedBy(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + file.string());
    Carried carried{st.st_uid, st.st_gid, st.st_mode & 07777, st.st_nlink, {}};
    std::string names(4096, '\0');
    const ssize_t size = ::listxattr(file.c_str(), names.data(), names.size());
    for (std::size_t start = 0; size > 0 && start < static_cast<std::size_t>(size);) {
        const std::string name = names.c_str() + start;
        std::string value(4096, '\0');
        const ssize_t length = ::getxattr(file.c_str(), name.c_str(), value.data(), value.size());
        value.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
        carried.attributes[name] = value;
        start += name.size() + 1;
    }
    std::string dos(4, '\0');
    if (::getxattr(file.c_str(), DosAttributes, dos.data(), dos.size()) == 4) {
        carried.attributes[DosAttributes] = dos;
    }
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + file.string());
    if (::ioctl(fd, FS_IOC_GETFLAGS, &carried.flags) != 0) carried.flags = 0;
    ::close(fd);
    return carried;
}

std::ostream& operator<<(std::ostream& out, const Carried& c) {
    out << "uid " << c.uid << " gid " << c.gid << " mode " << std::oct << c.mode << std::dec
        << " links " << c.links;
    for (const auto& [name, value] : c.attributes) {
        out << ' ' << name << '(' << value.size() << ')';
        // Short ones, as the DOS attributes, in full.
        if (value.size() <= 8) {
            out << " 0x" << std::hex << std::setfill('0');
            for (const char byte : value) out << std::setw(2) << (static_cast<int>(byte) & 0xff);
            out << std::dec << std::setfill(' ');
        }
    }
    return out << " flags 0x" << std::hex << c.flags << std::dec;
}

// The names in a folder, sorted.
std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

void Own(const fs::path& path, uid_t uid, gid_t gid, mode_t mode) {
    if (::lchown(path.c_str(), uid, gid) != 0 || ::chmod(path.c_str(), mode) != 0) {
        throw std::runtime_error("cannot set up " + path.string());
    }
}

// One place to save in: the folder to run in, the file behind "mw2prm.cfg", who saves, and
// how to take the place down again.
struct Scene {
    fs::path game;
    fs::path file;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    std::function<void()> undo;
    std::vector<std::string> within = {};  // a sandbox the program runs in
    std::optional<bool> replaced = {};     // whether the save must make a new file, if it matters
    bool needsProcForTools = false;        // takes /proc away, which a sanitizer's runtime needs
};

struct Place {
    const char* name;
    const char* tool;  // a program the place needs, or nullptr
    Scene (*setUp)(const fs::path& base, const std::string& record);
    bool fuse = false;           // a drive mounted through FUSE
    const char* says = nullptr;  // for a place where the save is refused, all it says
};

Scene PlainFile(const fs::path& base, const std::string& record, uid_t uid, mode_t mode) {
    Scene s{base / "game", base / "game" / "mw2prm.cfg", uid, uid, {}, {}};
    fs::create_directory(s.game);
    WriteBytes(s.file, record);
    Own(s.game, uid, uid, 0755);
    Own(s.file, uid, uid, mode);
    return s;
}

// A drive mounted through FUSE, taken down with the scene.
Scene FuseDrive(const fs::path& base, const std::string& record, std::vector<std::string> mkfs,
                std::vector<std::string> mount) {
    Scene s{base / "drive", base / "drive" / "mw2prm.cfg", 0, 0, {}, {}};
    auto drive = std::make_shared<test::FuseDrive>(s.game, std::move(mkfs), std::move(mount));
    s.undo = [drive]() mutable { drive.reset(); };
    WriteBytes(s.file, record);
    return s;
}

// A file of uid's with chattr's flags fileFlags, in a folder with folderFlags, on a file system
// that has them: the scratch folder's where it is ext4, else an ext4 image of its own.
Scene Flagged(const fs::path& base, const std::string& record, uid_t uid,
              const std::string& fileFlags, const std::string& folderFlags = "") {
    struct statfs scratch {};
    if (::statfs(base.c_str(), &scratch) != 0) throw std::runtime_error("cannot statfs");
    std::shared_ptr<test::FuseDrive> drive;
    fs::path on = base;
    if (scratch.f_type != EXT4_SUPER_MAGIC) {
        on = base / "ext4";
        drive = std::make_shared<test::FuseDrive>(on, std::vector<std::string>{"mkfs.ext4", "-q"},
                                                  std::vector<std::string>{"mount"});
    }
    Scene s = PlainFile(on, record, uid, 0644);
    s.undo = [drive]() mutable { drive.reset(); };
    if (!fileFlags.empty()) Must({"chattr", fileFlags, s.file.string()});
    if (!folderFlags.empty()) Must({"chattr", folderFlags, s.game.string()});
    s.replaced = true;
    return s;
}

// An NTFS drive, as a desktop mounts it for the player, with the file's DOS attributes.
Scene NtfsDrive(const fs::path& base, const std::string& record, const std::string& dos) {
    const std::string player = std::to_string(Player);
    Scene s = FuseDrive(base, record, {"mkfs.ntfs", "-F", "-Q"},
                        {"ntfs-3g", "-o", "uid=" + player + ",gid=" + player + ",umask=022"});
    s.uid = s.gid = Player;
    Must({"setfattr", "-n", DosAttributes, "-v", dos, s.file.string()});
    return s;
}

const Place Places[] = {
    // A group-shared folder: another player's file, which the group may write. Owner and group
    // stay, so its owner can still write it.
    {"GroupSharedFolder", nullptr,
     [](const fs::path& base, const std::string& record) {
         Scene s{base / "game", base / "game" / "mw2prm.cfg", Player, Player, {Games}, {}};
         fs::create_directory(s.game);
         WriteBytes(s.file, record);
         Own(s.game, 0, Games, 02775);
         Own(s.file, Owner, Games, 0664);
         return s;
     }},
    // A folder every user may write, sticky like a shared temporary folder: only the owner may
    // rename over the file.
    {"StickyFolder", nullptr,
     [](const fs::path& base, const std::string& record) {
         Scene s{base / "game", base / "game" / "mw2prm.cfg", Player, Player, {}, {}};
         fs::create_directory(s.game);
         WriteBytes(s.file, record);
         Own(s.game, 0, 0, 01777);
         Own(s.file, Owner, Owner, 0666);
         return s;
     }},
    // An ACL gives the player, and only the player, the right to write the owner's private file.
    {"AclForAnotherUser", "setfacl",
     [](const fs::path& base, const std::string& record) {
         Scene s{base / "game", base / "game" / "mw2prm.cfg", Player, Player, {}, {}};
         fs::create_directory(s.game);
         WriteBytes(s.file, record);
         Own(s.game, Owner, Owner, 0777);
         Own(s.file, Owner, Owner, 0600);
         Must({"setfacl", "-m", "u:" + std::to_string(Player) + ":rw", s.file.string()});
         return s;
     }},
    // The owner's own file with an ACL and attributes of its own: a new file must carry them.
    {"AclAndAttributesOfTheOwner", "setfattr",
     [](const fs::path& base, const std::string& record) {
         Scene s = PlainFile(base, record, Owner, 0640);
         Must({"setfacl", "-m", "u:" + std::to_string(Player) + ":r", s.file.string()});
         Must({"setfattr", "-n", "user.origin", "-v", "shipped with the game", s.file.string()});
         // The folder's default ACL must not slip onto the new file.
         Must({"setfacl", "-d", "-m", "u:" + std::to_string(Player) + ":rwx", s.game.string()});
         return s;
     }},
    // Two names of one file: both must show the new 'Mech.
    {"HardLinks", nullptr,
     [](const fs::path& base, const std::string& record) {
         Scene s = PlainFile(base, record, Owner, 0644);
         fs::create_hard_link(s.file, s.game / "backup.cfg");
         return s;
     }},
    // A file mounted over with another: the mount point cannot be renamed over.
    {"BindMountedFile", nullptr,
     [](const fs::path& base, const std::string& record) {
         Scene s = PlainFile(base, "placeholder", 0, 0644);
         const fs::path real = base / "elsewhere.cfg";
         WriteBytes(real, record);
         test::PrivateMounts();
         if (::mount(real.c_str(), s.file.c_str(), nullptr, MS_BIND, nullptr) != 0) {
             throw std::runtime_error("cannot bind-mount");
         }
         const fs::path file = s.file;
         s.undo = [file] { ::umount2(file.c_str(), MNT_DETACH); };
         return s;
     }},
    // A folder where names may only be added (chattr +a): no rename, no removal.
    {"AppendOnlyFolder", "chattr",
     [](const fs::path& base, const std::string& record) {
         Scene s = PlainFile(base, record, 0, 0644);
         Must({"chattr", "+a", s.game.string()});
         const fs::path game = s.game;
         s.undo = [game] { test::Run({"chattr", "-a", game.string()}); };
         return s;
     }},
    // A link to a file whose name is as long as names go: no room for a temporary name.
    {"LinkToALongName", nullptr,
     [](const fs::path& base, const std::string& record) {
         Scene s = PlainFile(base, record, Owner, 0644);
         const fs::path real = s.game / std::string(255, 'n');
         fs::rename(s.file, real);
         fs::create_symlink(real.filename(), s.game / "mw2prm.cfg");
         s.file = real;
         return s;
     }},
    // A folder one may write and search but not read: nothing can flush it, and the save stands.
    {"FolderThatCannotBeRead", nullptr,
     [](const fs::path& base, const std::string& record) {
         Scene s = PlainFile(base, record, Player, 0644);
         Own(s.game, Player, Player, 0300);
         return s;
     }},
    // A drive of the player's, as a desktop mounts it: every file the player's, no modes to set.
    // Set-id bits, kept for the owner who saves: the contents go in before the bits are set,
    // since a write takes them away.
    {"SetIdBitsOfThePlayer", nullptr,
     [](const fs::path& base, const std::string& record) {
         return PlainFile(base, record, Player, 06755);
     }},
    {"SetGidBitOfThePlayer", nullptr,
     [](const fs::path& base, const std::string& record) {
         return PlainFile(base, record, Player, 02755);
     }},
    {"SetUidBitOfRoot", nullptr,
     [](const fs::path& base, const std::string& record) {
         return PlainFile(base, record, 0, 04644);
     }},
    {"SetGidBitOfRoot", nullptr,
     [](const fs::path& base, const std::string& record) {
         return PlainFile(base, record, 0, 02664);
     }},
    // Rewritten in place by its owner (a second name, a folder the owner may not write): the
    // kernel takes the set-id bits from a file written by anyone but root, and the owner gives
    // them back.
    {"SetIdBitsOfThePlayerInPlace", nullptr,
     [](const fs::path& base, const std::string& record) {
         Scene s = PlainFile(base, record, Player, 06755);
         fs::create_hard_link(s.file, s.game / "backup.cfg");
         s.replaced = false;
         return s;
     }},
    {"SetGidBitOfThePlayerInAFolderThatCannotBeWritten", nullptr,
     [](const fs::path& base, const std::string& record) {
         Scene s = PlainFile(base, record, Player, 02775);
         Own(s.game, Player, Player, 0555);
         s.replaced = false;
         return s;
     }},
    // A folder whose default ACL would give a new file entries the old one never had.
    {"DefaultAclOnTheFolderNoneOnTheFile", "setfacl",
     [](const fs::path& base, const std::string& record) {
         Scene s = PlainFile(base, record, Owner, 0644);
         Must({"setfacl", "-d", "-m", "u:" + std::to_string(Player) + ":rwx", s.game.string()});
         s.replaced = true;
         return s;
     }},
    // A file capability (cap_net_bind_service+ep), which a write takes away too.
    {"CapabilityOfRoot", "setfattr",
     [](const fs::path& base, const std::string& record) {
         Scene s = PlainFile(base, record, 0, 0755);
         Must({"setfattr", "-n", "security.capability", "-v",
               "0x0100000200040000000000000000000000000000", s.file.string()});
         s.replaced = true;
         return s;
     }},
    // A rootless container's user namespace, where the file's group is not mapped: it cannot be
    // given to a new file, and the file is rewritten in place, as a plain rewrite would be.
    {"UserNamespaceWithoutTheGroup", "unshare",
     [](const fs::path& base, const std::string& record) {
         Scene s = PlainFile(base, record, 0, 0664);
         Own(s.file, 0, Games, 0664);
         s.within = {"unshare", "--map-root-user", "--"};
         s.replaced = false;
         return s;
     }},
    // A chroot or container without /proc: the real folder is still found, and the file
    // replaced whole.
    {"WithoutProc", "unshare",
     [](const fs::path& base, const std::string& record) {
         Scene s = PlainFile(base, record, 0, 0644);
         s.within = {"unshare",
                     "--mount",
                     "--propagation",
                     "private",
                     "--",
                     "sh",
                     "-c",
                     "umount -l /proc && exec \"$0\" \"$@\""};
         s.replaced = true;
         s.needsProcForTools = true;
         return s;
     }},
    // Flags any owner may set, which a new file must carry: noatime, nodump and synchronous
    // writes (chattr +A, +d, +S).
    {"NoAtimeFlagOfThePlayer", "chattr",
     [](const fs::path& base, const std::string& record) {
         return Flagged(base, record, Player, "+A");
     }},
    {"NoDumpFlagOfRoot", "chattr",
     [](const fs::path& base, const std::string& record) {
         return Flagged(base, record, 0, "+d");
     }},
    {"SyncFlagOfThePlayer", "chattr",
     [](const fs::path& base, const std::string& record) {
         return Flagged(base, record, Player, "+S");
     }},
    // A folder whose flags a new file would take, though the old one never had them.
    {"FlagsOnTheFolderNoneOnTheFile", "chattr",
     [](const fs::path& base, const std::string& record) {
         return Flagged(base, record, Player, "", "+AdS");
     }},
    {"ExFatDrive", "mount.exfat-fuse",
     [](const fs::path& base, const std::string& record) {
         const std::string player = std::to_string(Player);
         Scene s = FuseDrive(base, record, {"mkfs.exfat"},
                             {"mount.exfat-fuse", "-o",
                              "allow_other,uid=" + player + ",gid=" + player + ",umask=022"});
         s.uid = s.gid = Player;
         return s;
     },
     true},
    {"FatDrive", "fusefat",
     [](const fs::path& base, const std::string& record) {
         return FuseDrive(base, record, {"mkfs.fat"}, {"fusefat", "-o", "rw+,allow_other"});
     },
     true},
    // Hidden and system (DOS attributes 0x02 and 0x04), kept on the new file; archive (0x20),
    // which any change sets, with them.
    {"NtfsDriveHiddenAndSystem", "ntfs-3g",
     [](const fs::path& base, const std::string& record) {
         Scene s = NtfsDrive(base, record, "0x00000026");
         s.replaced = true;
         return s;
     },
     true},
};

// Places where the save is refused as the system that made the drive refuses it.
const Place Refusals[] = {
    // Marked read-only (DOS attribute 0x01), which ntfs-3g would let be written.
    {"NtfsDriveReadOnly", "ntfs-3g",
     [](const fs::path& base, const std::string& record) {
         return NtfsDrive(base, record, "0x00000021");
     },
     true, "tkx-select: mw2prm.cfg: cannot open for writing: the file is marked read-only\n"},
};

void PrintTo(const Place& place, std::ostream* out) {
    *out << place.name;
}

class SavePlaces : public ::testing::TestWithParam<Place> {
  protected:
    void SetUp() override {
        // Other users' folders, each in a mount namespace of the test's own, some on drives.
        if (test::Unable(test::Ability::OtherUsers) || test::Unable(test::Ability::Mounts)) return;
        if (GetParam().fuse &&
            (test::Unable(test::Ability::LoopDevices) || test::Unable(test::Ability::Fuse))) {
            return;
        }
        const bool sandboxed =
            GetParam().tool != nullptr && std::string(GetParam().tool) == "unshare";
        if (sandboxed && test::Unable(test::Ability::UserNamespaces)) return;
        const char* tool = GetParam().tool;
        for (const char* needed : {"setpriv", tool}) {
            if (needed != nullptr && !test::HaveProgram(needed)) {
                if (test::InCi()) FAIL() << needed << " is needed; scripts/deps installs it";
                GTEST_SKIP() << "install " << needed;
            }
        }
        ASSERT_EQ(::chmod(dir_.Path().c_str(), 0755), 0);
    }
    void TearDown() override {
        if (scene_.undo) scene_.undo();
    }

    RunResult SetAs(const Scene& s, const std::string& mech) const {
        std::vector<std::string> argv = s.within;
        if (s.uid != 0) {
            std::string groups;
            for (const gid_t g : s.groups)
                groups += (groups.empty() ? "" : ",") + std::to_string(g);
            argv = {"setpriv", "--reuid=" + std::to_string(s.uid),
                    "--regid=" + std::to_string(s.gid)};
            argv.push_back(groups.empty() ? "--clear-groups" : "--groups=" + groups);
            argv.push_back("--");
        }
        const std::string program = s.uid != 0 ? test::ReachableByOthers(TKX_SELECT) : TKX_SELECT;
        argv.insert(argv.end(), {program, "-C", s.game.string(), "set", mech});
        return test::Run(argv);
    }

    test::ScratchDir dir_;
    Scene scene_;
};

TEST_P(SavePlaces, SavesAndKeepsAllTheFileCarries) {
    const std::string original = MakeRecord(900);
    scene_ = GetParam().setUp(dir_.Path(), original);
    const std::vector<std::string> before = Entries(scene_.game);
    if (scene_.needsProcForTools && TKX_SANITIZED) {
        GTEST_SKIP() << "a sanitizer's runtime reads its options and stacks from /proc; the "
                        "build without sanitizers runs this";
    }
    const Carried carried = CarriedBy(scene_.file);

    for (const auto& [mech, field] : {std::pair{"14", "tbr00usr"}, {"mdg", "mdg00usr"}}) {
        // Before each save: a freed inode's number may come back at the next.
        struct stat before {};
        ASSERT_EQ(::stat(scene_.file.c_str(), &before), 0);
        const RunResult r = SetAs(scene_, mech);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const std::string expected = test::Patched(original, field);
        EXPECT_EQ(test::Difference(ReadBytes(scene_.file), expected), "");
        EXPECT_EQ(CarriedBy(scene_.file), carried);
        struct stat now {};
        ASSERT_EQ(::stat(scene_.file.c_str(), &now), 0);
        if (scene_.replaced) {
            EXPECT_EQ(now.st_ino != before.st_ino, *scene_.replaced) << "a new file, or the same";
        }
        if (HasFailure()) break;  // the next save would say it again
    }
    EXPECT_EQ(Entries(scene_.game), before) << "a file was left or lost";
    if (fs::exists(scene_.game / "backup.cfg")) {
        EXPECT_EQ(test::Difference(ReadBytes(scene_.game / "backup.cfg"), ReadBytes(scene_.file)),
                  "");
    }
}

INSTANTIATE_TEST_SUITE_P(WherePlayersKeepGames, SavePlaces, ::testing::ValuesIn(Places),
                         [](const auto& info) { return std::string(info.param.name); });

class RefusedPlaces : public SavePlaces {};

TEST_P(RefusedPlaces, LeaveTheFileAsItWasAndSayWhy) {
    const std::string original = MakeRecord(900);
    scene_ = GetParam().setUp(dir_.Path(), original);
    const std::vector<std::string> before = Entries(scene_.game);
    const Carried carried = CarriedBy(scene_.file);

    const RunResult r = SetAs(scene_, "14");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, GetParam().says);
    EXPECT_EQ(test::Difference(ReadBytes(scene_.file), original), "");
    EXPECT_EQ(CarriedBy(scene_.file), carried);
    EXPECT_EQ(Entries(scene_.game), before) << "a file was left or lost";
}

INSTANTIATE_TEST_SUITE_P(WherePlayersKeepGames, RefusedPlaces, ::testing::ValuesIn(Refusals),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

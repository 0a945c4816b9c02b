// Setting up the boot volume from a volume's root: its system directory,
// packaged or not, and what makes a volume bootable. Package mounting
// itself is shown by the host dry runs on disks with real packages.

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <boot/boot_volume.h>
#include <boot/loader.h>

#include "memory_tree.h"
#include "test.h"

namespace {

// Runs BootVolume::SetTo(), is_bootable() and open_maybe_packaged() on small in-memory volumes. A
// Layout value picks the shape that build_volume() gives the tree, and the tables pair each shape
// with the expected result. The VFS is global, so every round resets it before building a root.
// Reference counts are noted before the tested call and compared afterwards, which shows that
// nothing keeps hold of the root.
enum Layout {
	kNoSystem,
	kSystemFile,
	kSystemDirectory,
	kSystemLink,
	kPackagesWithoutSystemPackage,
	kPackagesLink,
	kDamagedSystemPackage,
};

struct SetToCase {
	const char* name;
	Layout layout;
	status_code status;		// STATUS_OK, or the failure; < 0 for any failure
	// When set, any negative status passes and the status field is not compared.
	bool anyFailure;
};

const SetToCase kSetToCases[] = {
	{ "no system directory", kNoSystem, STATUS_NO_SUCH_ENTRY, false },
	{ "system is a file", kSystemFile, STATUS_NO_SUCH_ENTRY, false },
	{ "unpackaged system", kSystemDirectory, STATUS_OK, false },
	{ "system is a link to a directory", kSystemLink, STATUS_OK, false },
	{ "packages without a system package", kPackagesWithoutSystemPackage,
		STATUS_OK, false },
	{ "packages is a link", kPackagesLink, STATUS_ERROR, false },
	{ "system package that does not mount", kDamagedSystemPackage,
		STATUS_ERROR, true },
};


// The volume's "system" directory (or the link's target) for the layout.
MemoryDirectory*
build_volume(MemoryDirectory* root, Layout layout)
{
	static const char kNotAPackage[] = "not a package file";
	switch (layout) {
		case kNoSystem:
			memory_tree_directory(root, "other");
			return NULL;
		case kSystemFile:
			// The name exists but is no directory, so there is nothing to return, and SetTo() must
			// report it like a missing entry.
			memory_tree_file(root, "system", "x", 1);
			return NULL;
		case kSystemLink:
		{
			MemoryDirectory* target = memory_tree_directory(root, "real");
			memory_tree_link(root, "system", "real");
			// The target is returned, not the link, because SystemDirectory() is expected to have
			// followed the link.
			return target;
		}
		// The plain layout and the three package layouts share the real "system" directory made
		// below.
		default:
			break;
	}

	MemoryDirectory* system = memory_tree_directory(root, "system");
	if (layout == kPackagesWithoutSystemPackage) {
		// A packages directory alone does not make the volume packaged: without the system
		// package, SetTo() succeeds and IsPackaged() stays false.
		MemoryDirectory* packages = memory_tree_directory(system, "packages");
		memory_tree_file(packages, "other.kpkg", "", 0);
	} else if (layout == kPackagesLink) {
		// The package lies in "real" and is reachable only through the link. SetTo() must fail
		// here; it may neither follow the link nor fall back to an unpackaged system.
		MemoryDirectory* packages = memory_tree_directory(system, "real");
		memory_tree_file(packages, "kelvo.kpkg", kNotAPackage,
			sizeof(kNotAPackage));
		memory_tree_link(system, "packages", "real");
	} else if (layout == kDamagedSystemPackage) {
		// The file has the system package's name but no package content, so SetTo() must fail
		// rather than treat the volume as unpackaged.
		MemoryDirectory* packages = memory_tree_directory(system, "packages");
		memory_tree_file(packages, "kelvo.kpkg", kNotAPackage,
			sizeof(kNotAPackage));
	}
	return system;
}


// A volume that is not set reports nothing through any of these four accessors, whether it was
// never set or its last SetTo() failed.
void
expect_unset(const BootVolume& volume)
{
	EXPECT_TRUE(volume.RootDirectory() == NULL);
	EXPECT_TRUE(volume.SystemDirectory() == NULL);
	EXPECT_FALSE(volume.IsPackaged());
	EXPECT_TRUE(volume.GetPackageVolumeState() == NULL);
}

}	// namespace


TEST(BootVolume, SetToByLayout)
{
	for (size_t i = 0; i < TEST_CASE_COUNT(kSetToCases); i++) {
		const SetToCase& testCase = kSetToCases[i];
		test_set_context("%s", testCase.name);
		memory_tree_reset_vfs();
		MemoryDirectory* root = memory_tree_directory(NULL, "disk");
		ASSERT_TRUE(root != NULL);
		MemoryDirectory* system = build_volume(root, testCase.layout);
		// The baseline is taken after the tree is built and before the BootVolume exists, so any
		// later difference comes from the volume.
		int32 references = root->References();

		{
			// The inner block ends the volume's life, so its destructor has run by the time the
			// count is compared again.
			BootVolume volume;
			status_code status = volume.SetTo(root);
			if (testCase.anyFailure)
				EXPECT_TRUE(status < STATUS_OK);
			else
				EXPECT_EQ(status, testCase.status);

			if (status != STATUS_OK)
				expect_unset(volume);
			else {
				EXPECT_EQ((void*)volume.RootDirectory(), (void*)root);
				ASSERT_TRUE(volume.SystemDirectory() != NULL);
				// Inodes are compared, so the link layout passes only if the volume holds the
				// target "real" and not the link.
				EXPECT_EQ(volume.SystemDirectory()->Inode(), system->Inode());
				EXPECT_FALSE(volume.IsPackaged());
				// A set volume holds exactly one reference of its own on the root.
				EXPECT_EQ(root->References(), references + 1);
			}
		}
		// every reference SetTo took is given back
		EXPECT_EQ(root->References(), references);
		root->Release();
	}
}


TEST(BootVolume, NullRootAndAFailedSetToThatUnsets)
{
	memory_tree_reset_vfs();
	MemoryDirectory* good = memory_tree_directory(NULL, "good");
	MemoryDirectory* bad = memory_tree_directory(NULL, "bad");
	// Only "good" gets a system directory; "bad" stays empty, which makes the later SetTo(bad)
	// fail.
	ASSERT_TRUE(build_volume(good, kSystemDirectory) != NULL);

	BootVolume volume;
	EXPECT_EQ(volume.SetTo(NULL), STATUS_INVALID_ARGUMENT);
	expect_unset(volume);

	// a failing SetTo leaves no trace of the volume set before
	ASSERT_EQ(volume.SetTo(good), STATUS_OK);
	EXPECT_EQ(volume.SetTo(bad), STATUS_NO_SUCH_ENTRY);
	expect_unset(volume);

	good->Release();
	bad->Release();
}


namespace {

struct BootableCase {
	const char* name;
	const char* kernelPath;		// below "system"; null for none
	bool withSystem;
	bool withOtherFile;
	bool bootable;
};

// The answer depends on the path alone: kernel_x86_64 and kernel_x86 directly below "system"
// count, a file named plain "kernel" does not.
const BootableCase kBootableCases[] = {
	{ "empty volume", NULL, false, false, false },
	{ "volume without system", NULL, false, true, false },
	{ "system without kernel", NULL, true, false, false },
	{ "64-bit kernel", "kernel_x86_64", true, false, true },
	// found by its path; whether it loads is the ELF loader's concern
	{ "32-bit kernel path", "kernel_x86", true, false, true },
	{ "kernel in the wrong place", "kernel", true, false, false },
};

}	// namespace


TEST(BootVolume, IsBootable)
{
	for (size_t i = 0; i < TEST_CASE_COUNT(kBootableCases); i++) {
		const BootableCase& testCase = kBootableCases[i];
		test_set_context("%s", testCase.name);
		memory_tree_reset_vfs();
		MemoryDirectory* root = memory_tree_directory(NULL, "disk");
		ASSERT_TRUE(root != NULL);
		if (testCase.withOtherFile)
			memory_tree_file(root, "readme", "x", 1);
		if (testCase.withSystem) {
			MemoryDirectory* system = memory_tree_directory(root, "system");
			// The three bytes written are no loadable kernel, yet the volume must still count as
			// bootable.
			if (testCase.kernelPath != NULL)
				memory_tree_file(system, testCase.kernelPath, "ELF", 3);
		}
		int32 references = root->References();

		EXPECT_EQ(is_bootable(root), testCase.bootable);
		// Holds for both answers: the lookups must give back whatever they took.
		EXPECT_EQ(root->References(), references);
		root->Release();
	}
}


TEST(BootVolume, OpenMaybePackaged)
{
	memory_tree_reset_vfs();
	MemoryDirectory* root = memory_tree_directory(NULL, "disk");
	// With the link layout one directory has two names, "system" and "real", so both ways of
	// reaching it can be tried.
	MemoryDirectory* system = build_volume(root, kSystemLink);
	memory_tree_file(system, "in-system", "s", 1);
	memory_tree_file(root, "in-root", "r", 1);

	BootVolume volume;
	ASSERT_EQ(volume.SetTo(root), STATUS_OK);
	// A path starting with "system/" is looked up in the system directory, any other path in the
	// root. So "system/in-root" fails, as that file lies beside the system directory, and
	// "in-system" fails for want of its prefix.
	const struct {
		const char* path;
		bool opens;
	} kCases[] = {
		{ "system/in-system", true },
		{ "in-root", true },
		// "system/" names the system directory, never the root's entry
		{ "real/in-system", true },
		{ "system/in-root", false },
		{ "in-system", false },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].path);
		int fd = open_maybe_packaged(volume, kCases[i].path, O_RDONLY);
		EXPECT_EQ(fd >= 0, kCases[i].opens);
		if (fd >= 0)
			close(fd);
	}
	// The volume would otherwise keep its references until the function ends, after the test's own
	// reference on the root is gone.
	volume.Unset();
	root->Release();
}

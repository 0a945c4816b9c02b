#ifndef MKKPKG_PACKAGE_FORMAT_H
#define MKKPKG_PACKAGE_FORMAT_H

// The numbers of the package file format that mkkpkg writes: the header,
// the heap's chunking and the attribute tags of both sections.

#include <cstdint>

namespace kpkg {

static const char kMagic[4] = {'k', 'p', 'k', 'g'};
static const uint16_t kHeaderSize = 80;
static const uint16_t kFormatVersion = 2;
static const uint16_t kMinorFormatVersion = 1;

static const uint32_t kChunkSize = 65536;

enum Compression : uint16_t {
	kCompressionNone = 0,
	kCompressionZlib = 1,
	kCompressionZstd = 2,
};

// Byte offsets of the header fields (all big-endian).
enum HeaderField {
	kHeaderMagic = 0,
	kHeaderSizeField = 4,
	kHeaderVersion = 6,
	kHeaderTotalSize = 8,
	kHeaderMinorVersion = 16,
	kHeaderCompression = 18,
	kHeaderChunkSize = 20,
	kHeaderHeapCompressed = 24,
	kHeaderHeapUncompressed = 32,
	kHeaderAttributesLength = 40,
	kHeaderAttributesStringsLength = 44,
	kHeaderAttributesStringsCount = 48,
	kHeaderTOCLength = 56,
	kHeaderTOCStringsLength = 64,
	kHeaderTOCStringsCount = 72,
};

// What the loader's reader reads of each section at most.
static const uint64_t kTOCLimit = 64 * 1024 * 1024;
static const uint64_t kAttributesLimit = 1024 * 1024;

// Inline raw data holds at most this many bytes.
static const uint64_t kInlineDataLimit = 8;

enum ValueType : uint8_t {
	kTypeSigned = 1,
	kTypeUnsigned = 2,
	kTypeString = 3,
	kTypeRaw = 4,
};

// Encodings of string and raw values (integers: 0-3 for 1, 2, 4, 8 bytes).
enum ValueEncoding : uint8_t {
	kEncodingInline = 0,
	kEncodingTable = 1,
	kEncodingHeap = 1,
};

enum AttributeID : uint8_t {
	kDirectoryEntry = 0,
	kFileType = 1,
	kFilePermissions = 2,
	kFileMtime = 6,
	kFileMtimeNanos = 9,
	kData = 13,
	kSymlinkPath = 14,
	kPackageName = 15,
	kPackageSummary = 16,
	kPackageDescription = 17,
	kPackageVendor = 18,
	kPackagePackager = 19,
	kPackageFlags = 20,
	kPackageArchitecture = 21,
	kPackageVersionMajor = 22,
	kPackageVersionMinor = 23,
	kPackageVersionMicro = 24,
	kPackageVersionRevision = 25,
	kPackageCopyright = 26,
	kPackageLicense = 27,
	kPackageProvides = 28,
	kPackageRequires = 29,
	kPackageSupplements = 30,
	kPackageConflicts = 31,
	kPackageFreshens = 32,
	kPackageReplaces = 33,
	kPackageResolvableOperator = 34,
	kPackageChecksum = 35,
	kPackageVersionPrerelease = 36,
	kPackageProvidesCompatible = 37,
	kPackageURL = 38,
	kPackageSourceURL = 39,
	kPackageInstallPath = 40,
	kPackageBasePackage = 41,
	kPackageGlobalWritableFile = 42,
	kPackageUserSettingsFile = 43,
	kPackageWritableFileUpdateType = 44,
	kPackageSettingsFileTemplate = 45,
	kPackageUser = 46,
	kPackageUserRealName = 47,
	kPackageUserHome = 48,
	kPackageUserShell = 49,
	kPackageUserGroup = 50,
	kPackageGroup = 51,
	kPackagePostInstallScript = 52,
	kPackageIsWritableDirectory = 53,
	kPackagePreUninstallScript = 55,
};

enum FileType : uint8_t {
	kFileTypeRegular = 0,
	kFileTypeDirectory = 1,
	kFileTypeSymlink = 2,
};

// The largest architecture number, resolvable operator and flag value the
// reader keeps.
static const uint64_t kArchitectureMaximum = 10;
static const uint64_t kFlagsMaximum = 0xff;

}	// namespace kpkg

#endif

// The table of partition-type GUIDs and their names.

#include "gpt_partition_types.h"

// Reached only by a malformed GUID text, which stops the compilation of the
// table: a constant expression cannot call it, and it is defined nowhere.
void guid_text_is_malformed();

namespace {


// Builds a number from a run of uppercase hex digits, most significant first. Lowercase letters
// and other characters take the malformed path, so a GUID pasted in lowercase does not compile as
// a table entry. The caller may ask for at most 8 digits, since a ninth would push the first out
// of the 32-bit result.
constexpr uint32
hex_value(const char* text, size_t start, size_t digits)
{
	uint32 value = 0;
	for (size_t i = start; i < start + digits; i++) {
		char c = text[i];
		// The initial value is needed because, before C++20, a constexpr function may not declare
		// an uninitialized variable.
		uint32 digit = 0;
		if (c >= '0' && c <= '9')
			digit = c - '0';
		else if (c >= 'A' && c <= 'F')
			digit = c - 'A' + 10;
		else
			guid_text_is_malformed();
		// The shift binds tighter than the or, so the earlier digits move up four bits and the new
		// one fills the gap: for "4B", 4 becomes 0x40 and then 0x4B.
		value = value << 4 | digit;
	}
	return value;
}


// The usual text form: data1-data2-data3-data4[0..1]-data4[2..7].
constexpr guid
guid_from_text(const char (&text)[37])
{
	// Only the hyphens are tested here, as hex_value() rejects a bad character at the other
	// positions. The array parameter fixes the length at 36 characters plus the terminating null,
	// so 32 digits and 4 hyphens account for the whole text.
	if (text[8] != '-' || text[13] != '-' || text[18] != '-'
		|| text[23] != '-')
		guid_text_is_malformed();

	guid result = {};
	// The first three groups are stored as numbers, not as bytes in text order. "C12A7328" gives
	// 0xC12A7328, which a little-endian machine holds as 28 73 2A C1, the byte order GPT uses on
	// disk for this field.
	result.data1 = hex_value(text, 0, 8);
	result.data2 = hex_value(text, 9, 4);
	result.data3 = hex_value(text, 14, 4);
	// From here on each pair of digits is one byte, kept in text order. This loop reads the pairs
	// at 19 and 21, the fourth group.
	for (size_t i = 0; i < 2; i++)
		result.data4[i] = hex_value(text, 19 + 2 * i, 2);
	// A separate loop is needed to step over the hyphen at 23: i = 2 reads at 24 and i = 7 at 34,
	// the last pair. A text ending in "BA4B-00A0C93EC93B" fills data4 with BA 4B 00 A0 C9 3E C9
	// 3B.
	for (size_t i = 2; i < 8; i++)
		result.data4[i] = hex_value(text, 24 + 2 * (i - 2), 2);
	return result;
}

}	// namespace


// Being constexpr, the table has its GUID texts parsed during compilation, which is what turns a
// malformed one into a build error. A constexpr variable would normally be private to this file;
// the earlier extern declaration in the header gives it external linkage. If a GUID is entered
// twice, get_partition_type() finds only the earlier entry.
constexpr gpt_partition_type kTypeMap[] = {
	{ guid_from_text("C12A7328-F81F-11D2-BA4B-00A0C93EC93B"),
		"EFI system data" },
	{ guid_from_text("21686148-6449-6E6F-744E-656564454649"),
		"BIOS boot data" },
	{ guid_from_text("024DEE41-33E7-11D3-9D69-0008C781F39F"),
		"MBR partition nest" },
	{ kBFSPartitionType, "Be File System" },
	{ guid_from_text("0FC63DAF-8483-4772-8E79-3D69D8477DE4"),
		"Linux data" },
	{ guid_from_text("E6D6D379-F507-44C2-A23C-238F2A3DF928"),
		"Linux data (LVM)" },
	{ guid_from_text("A19D880F-05FC-4D3B-A006-743F0F84911E"),
		"Linux data (RAID)" },
	{ guid_from_text("0657FD6D-A4AB-43C4-84E5-0933C84B4F4F"),
		"Linux swap" },
	{ guid_from_text("EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"),
		"Windows data" },
	{ guid_from_text("E3C9E316-0B5C-4DB8-817D-F92DF00215AE"),
		"Microsoft Reserved" },
	{ guid_from_text("DE94BBA4-06D1-4D40-A16A-BFD50179D6AC"),
		"Microsoft Recovery" },
	{ guid_from_text("5808C8AA-7E8F-42E0-85D2-E1E90434CFB3"),
		"Microsoft LDM metadata" },
	{ guid_from_text("AF9B60A0-1431-4F62-BC68-3311714A69AD"),
		"Microsoft LDM data" },
	{ guid_from_text("426F6F74-0000-11AA-AA11-00306543ECAC"),
		"Apple boot" },
	{ guid_from_text("48465300-0000-11AA-AA11-00306543ECAC"),
		"Apple data (HFS+)" },
	{ guid_from_text("4C616265-6C00-11AA-AA11-00306543ECAC"),
		"Apple data" },
	{ guid_from_text("55465300-0000-11AA-AA11-00306543ECAC"),
		"Apple data (UFS)" },
	{ guid_from_text("52414944-0000-11AA-AA11-00306543ECAC"),
		"Apple RAID" },
	{ guid_from_text("52414944-5F4F-11AA-AA11-00306543ECAC"),
		"Apple RAID, offline" },
	{ guid_from_text("FE3A2A5D-4F32-41A7-B725-ACCC3285A309"),
		"ChromeOS kernel" },
	{ guid_from_text("3CB8E202-3B7E-47DD-8A3C-7FF2A13CFCEC"),
		"ChromeOS rootfs" },
	{ guid_from_text("83BD6B9D-7F41-11DC-BE0B-001560B84F0F"),
		"FreeBSD boot" },
	{ guid_from_text("516E7CB4-6ECF-11D6-8FF8-00022D09712B"),
		"FreeBSD data" },
	{ guid_from_text("516E7CB6-6ECF-11D6-8FF8-00022D09712B"),
		"FreeBSD data (UFS)" },
	{ guid_from_text("516E7CBA-6ECF-11D6-8FF8-00022D09712B"),
		"FreeBSD data (ZFS)" },
	{ guid_from_text("516E7CB8-6ECF-11D6-8FF8-00022D09712B"),
		"FreeBSD data (vinum)" },
	{ guid_from_text("516E7CB5-6ECF-11D6-8FF8-00022D09712B"),
		"FreeBSD swap" },
	{ guid_from_text("85D5E45E-237C-11E1-B4B3-E89A8F7FC3A7"),
		"MidnightBSD boot" },
	{ guid_from_text("85D5E45A-237C-11E1-B4B3-E89A8F7FC3A7"),
		"MidnightBSD data" },
	{ guid_from_text("85D5E45B-237C-11E1-B4B3-E89A8F7FC3A7"),
		"MidnightBSD swap" },
	{ guid_from_text("2DB519C4-B10F-11DC-B99B-0019D1879648"),
		"NetBSD data (ccd)" },
	{ guid_from_text("2DB519EC-B10F-11DC-B99B-0019D1879648"),
		"NetBSD data (encrypted)" },
	{ guid_from_text("49F48D5A-B10E-11DC-B99B-0019D1879648"),
		"NetBSD data (ffs)" },
	{ guid_from_text("49F48D82-B10E-11DC-B99B-0019D1879648"),
		"NetBSD data (lfs)" },
	{ guid_from_text("49F48D32-B10E-11DC-B99B-0019D1879648"),
		"NetBSD swap" },
	{ guid_from_text("49F48DAA-B10E-11DC-B99B-0019D1879648"),
		"NetBSD RAID" },
	{ guid_from_text("824CC7A0-36A8-11E3-890A-952519AD3F61"),
		"OpenBSD data" },
	{ guid_from_text("9D087404-1CA5-11DC-8817-01301BB8A9F5"),
		"DragonFlyBSD data {l32}" },
	{ guid_from_text("3D48CE54-1D16-11DC-8696-01301BB8A9F5"),
		"DragonFlyBSD data {l64)" },
	{ guid_from_text("BD215AB2-1D16-11DC-8696-01301BB8A9F5"),
		"DragonFlyBSD data (legacy)" },
	{ guid_from_text("DBD5211B-1CA5-11DC-8817-01301BB8A9F5"),
		"DragonFlyBSD data (ccd)" },
	{ guid_from_text("61DC63AC-6E38-11DC-8513-01301BB8A9F5"),
		"DragonFlyBSD data (hammer)" },
	{ guid_from_text("5CBB9AD1-862D-11DC-A94D-01301BB8A9F5"),
		"DragonFlyBSD data (hammer2)" },
	{ guid_from_text("9D58FDBD-1CA5-11DC-8817-01301BB8A9F5"),
		"DragonFlyBSD swap" },
	{ guid_from_text("9D94CE7C-1CA5-11DC-8817-01301BB8A9F5"),
		"DragonFlyBSD data (ufs)" },
	{ guid_from_text("9DD4478F-1CA5-11DC-8817-01301BB8A9F5"),
		"DragonFlyBSD data (vinum)" },
	{ guid_from_text("44479540-F297-41B2-9AF7-D131D5F0458A"),
		"Freedesktop x86 root" },
	{ guid_from_text("4F68BCE3-E8CD-4DB1-96E7-FBCAF984B709"),
		"Freedesktop x86_64 root" },
	{ guid_from_text("69DAD710-2CE4-4E3C-B16C-21A1D49ABED3"),
		"Freedesktop Arm root" },
	{ guid_from_text("B921B045-1DF0-41C3-AF44-4C6F280D3FAE"),
		"Freedesktop Arm64 root" },
	{ guid_from_text("993D8D3D-F80E-4225-855A-9DAF8ED7EA97"),
		"Freedesktop IA-64 root" },
	{ guid_from_text("D13C5D3B-B5D1-422A-B29F-9454FDC89D76"),
		"Freedesktop x86 root verity" },
	{ guid_from_text("2C7357ED-EBD2-46D9-AEC1-23D437EC2BF5"),
		"Freedesktop x86-64 root verity" },
	{ guid_from_text("7386CDF2-203C-47A9-A498-F2ECCE45A2D6"),
		"Freedesktop Arm root verity" },
	{ guid_from_text("DF3300CE-D69F-4C92-978C-9BFB0F38D820"),
		"Freedesktop Arm64 root verity" },
	{ guid_from_text("86ED10D5-B607-45BB-8957-D350F23D0571"),
		"Freedesktop IA-64 root verity" },
	{ guid_from_text("933AC7E1-2EB4-4F13-B844-0E14E2AEF915"),
		"Freedesktop home" },
	{ guid_from_text("3B8F8425-20E0-4F3B-907F-1A25A76F98E8"),
		"Freedesktop server data" },
	{ guid_from_text("AA31E02A-400F-11DB-9590-000C2911D1B8"),
		"VMware (vmfs)" },
	{ guid_from_text("9D275380-40AD-11DB-BF97-000C2911D1B8"),
		"VMware (diag)" },
	{ guid_from_text("9198EFFC-31C0-11DB-8F78-000C2911D1B8"),
		"VMware (resereved)" },
	{ guid_from_text("381CFCCC-7288-11E0-92EE-000C2911D0B2"),
		"VMware (vsan)" },
	{ guid_from_text("9E1A2D38-C612-4316-AA26-8B49521E5A8B"),
		"IBM prep-boot" },
	{ guid_from_text("BC13C2FF-59E6-4262-A352-B275FD6F7172"),
		"Systemd bootloader" },
	{ guid_from_text("CEF5A9AD-73BC-4601-89F3-CDEEEEE321A1"),
		"QNX data" },
	{ guid_from_text("6A898CC3-1DD2-11B2-99A6-080020736631"),
		"Solaris data (ZFS)" },
};

// The header declares the array without a bound, so sizeof works on it only after the definition
// above. Other files need this constant to walk the table, and it follows by itself when entries
// are added or removed.
const size_t kTypeMapCount = sizeof(kTypeMap) / sizeof(kTypeMap[0]);


// Searches the table linearly from the start. The returned text is a string literal belonging to
// the table, so the caller must not free it.
const char*
get_partition_type(const guid& type)
{
	for (size_t i = 0; i < kTypeMapCount; i++) {
		// The whole GUID has to match, because related types can differ in a single field: the two
		// Apple RAID entries differ only in data2, 0000 against 5F4F.
		if (kTypeMap[i].type == type)
			return kTypeMap[i].name;
	}
	// An unlisted type is an ordinary result, so callers have to check for null before using the
	// name as text.
	return NULL;
}

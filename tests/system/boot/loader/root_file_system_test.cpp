// The VFS root: volumes are listed and found by name, links only found.

#include <new>
#include <string.h>
#include <sys/stat.h>

#include <boot/vfs.h>

#include "heap_setup.h"
#include "test.h"

namespace {

// A volume root that only has a name.
class NamedDirectory : public Directory {
public:
	// Keeps the pointer, not a copy, so the name has to outlive the object. NULL makes a volume
	// whose name cannot be read.
	NamedDirectory(const char* name) : fName(name) {}

	// Opens the inherited count to the tests. It is 1 for a new object.
	int32 References() const { return fRefCount; }

	virtual status_code GetName(char* nameBuffer, size_t bufferSize) const
	{
		if (fName == NULL)
			return STATUS_ERROR;
		strlcpy(nameBuffer, fName, bufferSize);
		return STATUS_OK;
	}

	virtual Node* LookupDontTraverse(const char* name) { return NULL; }
	virtual status_code GetNextEntry(void*, char*, size_t)
		{ return STATUS_NO_SUCH_ENTRY; }
	virtual status_code GetNextNode(void*, Node**)
		{ return STATUS_NO_SUCH_ENTRY; }
	virtual status_code Rewind(void*) { return STATUS_OK; }
	virtual bool IsEmpty() { return true; }

private:
	const char* fName;
};


// The heap has to be ready before the allocation. Returns NULL when that fails.
RootFileSystem*
make_root()
{
	ensure_heap();
	return new(std::nothrow) RootFileSystem;
}

}	// namespace


TEST(RootFileSystem, VfsInitCreatesAnEmptyRoot)
{
	make_root();
	stage2_args args = {};
	ASSERT_EQ(vfs_init(&args), STATUS_OK);
	ASSERT_TRUE(gRoot != NULL);
	EXPECT_TRUE(gRoot->IsEmpty());
	EXPECT_EQ(gRoot->Type(), S_IFDIR);
}


// Gives a volume and a link the same name: a lookup has to return the link's target, a listing the
// volume.
TEST(RootFileSystem, LinksAreFoundFirstButNeverListed)
{
	RootFileSystem* root = make_root();
	ASSERT_TRUE(root != NULL);
	NamedDirectory first("boot");
	NamedDirectory second("Data");
	NamedDirectory target("target");

	ASSERT_EQ(root->AddVolume(&first, NULL), STATUS_OK);
	ASSERT_EQ(root->AddLink("boot", &target), STATUS_OK);
	EXPECT_TRUE(root->IsEmpty() == false);
	ASSERT_EQ(root->AddVolume(&second, NULL), STATUS_OK);
	// The object's own reference plus the one the root took when it was added.
	EXPECT_EQ(first.References(), 2);
	EXPECT_EQ(target.References(), 2);

	Node* found = root->LookupDontTraverse("boot");
	EXPECT_EQ(found, (Node*)&target);
	// A lookup adds a reference for the caller, 2 to 3, which has to be released.
	EXPECT_EQ(target.References(), 3);
	found->Release();
	EXPECT_EQ(root->LookupDontTraverse("Data"), (Node*)&second);
	second.Release();
	EXPECT_EQ(root->LookupDontTraverse("data"), (Node*)NULL);

	void* cookie;
	ASSERT_EQ(root->Open(&cookie, 0), STATUS_OK);
	char name[64];
	// Both ways of reading advance the same cookie: this takes the first volume, so GetNextNode()
	// below goes on with the second.
	EXPECT_EQ(root->GetNextEntry(cookie, name, sizeof(name)), STATUS_OK);
	EXPECT_STREQ(name, "boot");
	Node* node;
	EXPECT_EQ(root->GetNextNode(cookie, &node), STATUS_OK);
	EXPECT_EQ(node, (Node*)&second);
	EXPECT_EQ(root->GetNextEntry(cookie, name, sizeof(name)),
		STATUS_NO_SUCH_ENTRY);
	EXPECT_EQ(root->Rewind(cookie), STATUS_OK);
	// The node comes without a new reference: it is not released, and first still counts 1 once
	// the root is gone.
	EXPECT_EQ(root->GetNextNode(cookie, &node), STATUS_OK);
	EXPECT_EQ(node, (Node*)&first);
	EXPECT_EQ(root->Close(cookie), STATUS_OK);

	// Deleting the root returns its references to volumes and link targets alike.
	delete root;
	EXPECT_EQ(first.References(), 1);
	EXPECT_EQ(target.References(), 1);
}


TEST(RootFileSystem, OnlyLinksLeaveTheRootEmpty)
{
	RootFileSystem* root = make_root();
	NamedDirectory target("target");
	ASSERT_EQ(root->AddLink("boot", &target), STATUS_OK);
	// Emptiness is judged by volumes alone.
	EXPECT_TRUE(root->IsEmpty());
	delete root;
}


TEST(RootFileSystem, VolumeNamesAreComparedCutTo31Characters)
{
	RootFileSystem* root = make_root();
	static const char kLongName[] = "a-volume-name-of-thirty-two-char";
	static_assert(sizeof(kLongName) == 33, "the name has 32 characters");
	NamedDirectory longVolume(kLongName);
	NamedDirectory unnamed(NULL);
	// Volumes are listed in the order they were added, so this one stands before the long one, and
	// its failing GetName() must not end the search.
	ASSERT_EQ(root->AddVolume(&unnamed, NULL), STATUS_OK);
	ASSERT_EQ(root->AddVolume(&longVolume, NULL), STATUS_OK);

	// Only the volume's name is cut, not the name asked for: 32 characters never equal 31.
	EXPECT_EQ(root->LookupDontTraverse(kLongName), (Node*)NULL);
	Node* cut = root->LookupDontTraverse("a-volume-name-of-thirty-two-cha");
	EXPECT_EQ(cut, (Node*)&longVolume);
	if (cut != NULL)
		cut->Release();
	delete root;
}


TEST(RootFileSystem, GetPartitionForMatchesTheVolumeRoot)
{
	RootFileSystem* root = make_root();
	NamedDirectory volume("v");
	NamedDirectory other("o");
	// No object lies at this address. The pointer may be stored and compared, but not followed.
	boot::Partition* partition = (boot::Partition*)0x1234;
	ASSERT_EQ(root->AddVolume(&volume, partition), STATUS_OK);

	boot::Partition* found = NULL;
	EXPECT_EQ(root->GetPartitionFor(&volume, &found), STATUS_OK);
	EXPECT_EQ((void*)found, (void*)partition);
	// The volume is matched by its node, and this one was never added.
	EXPECT_EQ(root->GetPartitionFor(&other, &found), STATUS_NO_SUCH_ENTRY);
	delete root;
}

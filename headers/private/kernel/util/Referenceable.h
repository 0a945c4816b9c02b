#ifndef KELVO_UTIL_REFERENCEABLE_H
#define KELVO_UTIL_REFERENCEABLE_H

// Intrusive reference counting. The count starts at 1 (the creator's
// reference); the last release deletes the object unless a subclass
// overrides LastReferenceReleased().

#include <stddef.h>
#include <system/defs.h>

class BReferenceable {
public:
	BReferenceable() : fReferenceCount(1) {}
	virtual ~BReferenceable() {}

	// Both return the count as it was before.
	int32 AcquireReference()
	{
		int32 previous = __atomic_fetch_add(&fReferenceCount, 1,
			__ATOMIC_SEQ_CST);
		if (previous == 0)
			FirstReferenceAcquired();
		return previous;
	}

	int32 ReleaseReference()
	{
		int32 previous = __atomic_fetch_sub(&fReferenceCount, 1,
			__ATOMIC_SEQ_CST);
		if (previous == 1)
			LastReferenceReleased();
		return previous;
	}

	int32 CountReferences() const
		{ return __atomic_load_n(&fReferenceCount, __ATOMIC_SEQ_CST); }

protected:
	virtual void FirstReferenceAcquired() {}
	virtual void LastReferenceReleased() { delete this; }

	int32 fReferenceCount;
};

// Holds one reference to an object and releases it when reset or destroyed.
template<typename Type = BReferenceable>
class BReference {
public:
	BReference() : fObject(NULL) {}

	// With alreadyHasReference the caller's reference is taken over.
	BReference(Type* object, bool alreadyHasReference = false)
		: fObject(NULL) { SetTo(object, alreadyHasReference); }

	BReference(const BReference& other) : fObject(NULL)
		{ SetTo(other.fObject); }

	~BReference() { Unset(); }

	void SetTo(Type* object, bool alreadyHasReference = false)
	{
		if (object != NULL && !alreadyHasReference)
			object->AcquireReference();
		Unset();
		fObject = object;
	}

	void Unset()
	{
		if (fObject != NULL) {
			Type* object = fObject;
			fObject = NULL;
			object->ReleaseReference();
		}
	}

	// Gives the reference to the caller.
	Type* Detach()
	{
		Type* object = fObject;
		fObject = NULL;
		return object;
	}

	Type* Get() const { return fObject; }
	Type* operator->() const { return fObject; }
	Type& operator*() const { return *fObject; }
	operator Type*() const { return fObject; }

	BReference& operator=(const BReference& other)
	{
		SetTo(other.fObject);
		return *this;
	}

	BReference& operator=(Type* object)
	{
		SetTo(object);
		return *this;
	}

private:
	Type* fObject;
};

#endif

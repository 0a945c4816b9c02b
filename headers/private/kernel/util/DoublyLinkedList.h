/*
 * Chains elements through links stored inside them, while the list itself holds just the two ends.
 * A GetLink functor finds the link in an element, so the list code works alike for a link
 * inherited from the base class and for one that is a named member. The list neither owns nor
 * deletes its elements: they must outlive their membership, and a link can serve one list at a
 * time. There is no locking.
 */
#ifndef KELVO_UTIL_DOUBLY_LINKED_LIST_H
#define KELVO_UTIL_DOUBLY_LINKED_LIST_H

// Intrusive doubly linked list: every element carries its own link, so
// insertion and removal never allocate.

#include <assert.h>
#include <stddef.h>

template<typename Element>
struct DoublyLinkedListLink {
	Element* next = NULL;
	Element* previous = NULL;
};

// Base class for elements that are linked through an embedded link.
template<typename Element>
class DoublyLinkedListLinkImpl {
public:
	DoublyLinkedListLink<Element>* GetDoublyLinkedListLink()
		{ return &fDoublyLinkedListLink; }
	const DoublyLinkedListLink<Element>* GetDoublyLinkedListLink() const
		{ return &fDoublyLinkedListLink; }

private:
	DoublyLinkedListLink<Element> fDoublyLinkedListLink;
};

template<typename Element>
struct DoublyLinkedListStandardGetLink {
	DoublyLinkedListLink<Element>* operator()(Element* element) const
		{ return element->GetDoublyLinkedListLink(); }
};

// Selects the link by member pointer, so an element with several link members can be in several
// lists at once, one per member.
template<typename Element, DoublyLinkedListLink<Element> Element::* LinkMember>
struct DoublyLinkedListMemberGetLink {
	DoublyLinkedListLink<Element>* operator()(Element* element) const
		{ return &(element->*LinkMember); }
};

template<typename Element,
	typename GetLink = DoublyLinkedListStandardGetLink<Element> >
class DoublyLinkedList {
public:
	class Iterator {
	public:
		Iterator(DoublyLinkedList* list) : fList(list), fNext(list->Head()) {}

		bool HasNext() const { return fNext != NULL; }

		// The successor is fetched before the element is handed out, so the caller may remove or
		// delete the returned element. Removing the element that comes next, however, leaves fNext
		// pointing at it. After the last element fNext is already null, so elements appended then
		// are not visited.
		Element* Next()
		{
			Element* element = fNext;
			if (element != NULL)
				fNext = fList->GetNext(element);
			return element;
		}

	private:
		DoublyLinkedList* fList;
		Element* fNext;
	};

	DoublyLinkedList() : fFirst(NULL), fLast(NULL) {}

	bool IsEmpty() const { return fFirst == NULL; }
	Element* Head() const { return fFirst; }
	Element* Tail() const { return fLast; }

	Element* GetNext(Element* element) const
		{ return element != NULL ? sGetLink(element)->next : NULL; }
	Element* GetPrevious(Element* element) const
		{ return element != NULL ? sGetLink(element)->previous : NULL; }

	Iterator GetIterator() { return Iterator(this); }

	// Appends when back is true, prepends otherwise.
	void Insert(Element* element, bool back = true)
	{
		assert(element != NULL);
		// Both links are overwritten without a look at their old values, so the element must not
		// be in a list through this link; its old neighbours would keep pointing at it.
		DoublyLinkedListLink<Element>* link = sGetLink(element);
		if (back) {
			link->previous = fLast;
			link->next = NULL;
			if (fLast != NULL)
				sGetLink(fLast)->next = element;
			else
				fFirst = element;
			fLast = element;
		} else {
			link->previous = NULL;
			link->next = fFirst;
			if (fFirst != NULL)
				sGetLink(fFirst)->previous = element;
			else
				fLast = element;
			fFirst = element;
		}
	}

	void Add(Element* element) { Insert(element, true); }

	// Inserts element in front of before; a null before appends.
	void InsertBefore(Element* before, Element* element)
	{
		assert(element != NULL);
		if (before == NULL) {
			Insert(element, true);
			return;
		}
		DoublyLinkedListLink<Element>* beforeLink = sGetLink(before);
		DoublyLinkedListLink<Element>* link = sGetLink(element);
		link->next = before;
		// The old predecessor must be read here and in the test below before beforeLink->previous
		// is overwritten at the end.
		link->previous = beforeLink->previous;
		if (beforeLink->previous != NULL)
			sGetLink(beforeLink->previous)->next = element;
		else
			fFirst = element;
		beforeLink->previous = element;
	}

	void Remove(Element* element)
	{
		assert(element != NULL);
		// The element must be in this list. A null neighbour is taken to mean that it is the first
		// or last element, and the matching end of the list is rewritten from its link.
		DoublyLinkedListLink<Element>* link = sGetLink(element);
		if (link->previous != NULL)
			sGetLink(link->previous)->next = link->next;
		else
			fFirst = link->next;
		if (link->next != NULL)
			sGetLink(link->next)->previous = link->previous;
		else
			fLast = link->previous;
		// Cleared once the neighbours are joined, so GetNext() on a removed element returns null;
		// a loop that removes must fetch the successor first.
		link->previous = NULL;
		link->next = NULL;
	}

	Element* RemoveHead()
	{
		Element* element = fFirst;
		if (element != NULL)
			Remove(element);
		return element;
	}

	// Appends the elements in their order and leaves the source empty. The source must be a
	// different list: a non-empty list moved into itself would never run out.
	void MoveFrom(DoublyLinkedList* from)
	{
		while (Element* element = from->RemoveHead())
			Insert(element);
	}

	// Walks the whole list, as no count is stored; IsEmpty() is the cheap test for emptiness.
	int32_t Count() const
	{
		int32_t count = 0;
		for (Element* element = fFirst; element != NULL;
				element = sGetLink(element)->next) {
			count++;
		}
		return count;
	}

	// Selection sort: from each position on, the element for which less()
	// holds against the current minimum (the first of equal ones stays) is
	// moved in front of that position.
	template<typename Less>
	void Sort(Less less)
	{
		for (Element* position = fFirst; position != NULL;) {
			Element* minimum = position;
			for (Element* element = GetNext(position); element != NULL;
					element = GetNext(element)) {
				if (less(element, minimum))
					minimum = element;
			}
			if (minimum == position) {
				position = GetNext(position);
				continue;
			}
			Remove(minimum);
			// The position stays, since its element has yet to be placed. With 3, 1, 2 the
			// position is 3: moving 1 gives 1, 3, 2, moving 2 gives 1, 2, 3, and then 3 is its own
			// minimum and the walk ends.
			InsertBefore(position, minimum);
		}
	}

private:
	static GetLink sGetLink;

	Element* fFirst;
	Element* fLast;
};

template<typename Element, typename GetLink>
GetLink DoublyLinkedList<Element, GetLink>::sGetLink;

#endif

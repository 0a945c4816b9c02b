/*
 * Keeps a chain of caller-owned elements, reaching each one's link through the GetLink functor, so
 * adding and removing allocate nothing. The functor either calls the element's accessor, which
 * SinglyLinkedListLinkImpl can provide, or picks a given link member. Adding and taking work at
 * the head, which gives last-in, first-out order, while removing a given element or counting walks
 * the chain.
 */
#ifndef KELVO_UTIL_SINGLY_LINKED_LIST_H
#define KELVO_UTIL_SINGLY_LINKED_LIST_H

// Intrusive singly linked list; elements carry their own next link.

#include <assert.h>
#include <stddef.h>

template<typename Element>
struct SinglyLinkedListLink {
	Element* next = NULL;
};

template<typename Element>
class SinglyLinkedListLinkImpl {
public:
	SinglyLinkedListLink<Element>* GetSinglyLinkedListLink()
		{ return &fSinglyLinkedListLink; }

private:
	SinglyLinkedListLink<Element> fSinglyLinkedListLink;
};

template<typename Element>
struct SinglyLinkedListStandardGetLink {
	SinglyLinkedListLink<Element>* operator()(Element* element) const
		{ return element->GetSinglyLinkedListLink(); }
};

// Naming the member lets an element with several links be in several lists at once, one per link.
template<typename Element, SinglyLinkedListLink<Element> Element::* LinkMember>
struct SinglyLinkedListMemberGetLink {
	SinglyLinkedListLink<Element>* operator()(Element* element) const
		{ return &(element->*LinkMember); }
};

template<typename Element,
	typename GetLink = SinglyLinkedListStandardGetLink<Element> >
class SinglyLinkedList {
public:
	class Iterator {
	public:
		Iterator(const SinglyLinkedList* list)
			: fList(list), fNext(list->Head()) {}

		bool HasNext() const { return fNext != NULL; }

		// Steps ahead before returning, so the returned element may be removed during the walk.
		// Gives NULL at the end.
		Element* Next()
		{
			Element* element = fNext;
			if (element != NULL)
				fNext = fList->GetNext(element);
			return element;
		}

	private:
		const SinglyLinkedList* fList;
		Element* fNext;
	};

	SinglyLinkedList() : fFirst(NULL) {}

	bool IsEmpty() const { return fFirst == NULL; }
	Element* Head() const { return fFirst; }
	Element* GetNext(Element* element) const
		{ return element != NULL ? sGetLink(element)->next : NULL; }
	Iterator GetIterator() const { return Iterator(this); }

	// Prepends; the order of insertion is reversed on iteration.
	void Add(Element* element)
	{
		// The element must not be in a list through this link already, since its next pointer is
		// overwritten.
		assert(element != NULL);
		sGetLink(element)->next = fFirst;
		fFirst = element;
	}

	Element* RemoveHead()
	{
		Element* element = fFirst;
		if (element != NULL) {
			// The head has to move on before the link is cleared, or the rest of the list would be
			// lost.
			fFirst = sGetLink(element)->next;
			sGetLink(element)->next = NULL;
		}
		return element;
	}

	// Unlinks element; returns false when it is not in the list.
	bool Remove(Element* element)
	{
		assert(element != NULL);
		Element* previous = NULL;
		for (Element* current = fFirst; current != NULL;
				previous = current, current = sGetLink(current)->next) {
			if (current != element)
				continue;
			// Without a predecessor the element is the head, so fFirst takes over its successor.
			if (previous != NULL)
				sGetLink(previous)->next = sGetLink(element)->next;
			else
				fFirst = sGetLink(element)->next;
			sGetLink(element)->next = NULL;
			return true;
		}
		return false;
	}

	// Walks the whole list, as no count is stored; use IsEmpty() to test for elements.
	int32_t Count() const
	{
		int32_t count = 0;
		for (Element* element = fFirst; element != NULL;
				element = sGetLink(element)->next) {
			count++;
		}
		return count;
	}

private:
	static GetLink sGetLink;

	Element* fFirst;
};

template<typename Element, typename GetLink>
GetLink SinglyLinkedList<Element, GetLink>::sGetLink;

#endif

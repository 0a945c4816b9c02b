#ifndef KELVO_SUPPORT_COMPRESSION_ALGORITHM_OWNER_H
#define KELVO_SUPPORT_COMPRESSION_ALGORITHM_OWNER_H

// An algorithm and its parameters, kept together for every heap reader of a
// package and deleted with the last reference.

#include <new>

#include <support/CompressionAlgorithm.h>
#include <util/Referenceable.h>

template<typename ParametersType>
class GenericCompressionAlgorithmOwner : public BReferenceable {
public:
	// Takes over both objects; when the owner cannot be allocated they are
	// deleted and null is returned. The owner comes with one reference.
	static GenericCompressionAlgorithmOwner* Create(
		BCompressionAlgorithm* algorithm, ParametersType* parameters)
	{
		GenericCompressionAlgorithmOwner* owner = new(std::nothrow)
			GenericCompressionAlgorithmOwner(algorithm, parameters);
		if (owner == NULL) {
			delete algorithm;
			delete parameters;
		}
		return owner;
	}

	virtual ~GenericCompressionAlgorithmOwner()
	{
		delete fAlgorithm;
		delete fParameters;
	}

	BCompressionAlgorithm* Algorithm() const { return fAlgorithm; }
	ParametersType* Parameters() const { return fParameters; }

private:
	GenericCompressionAlgorithmOwner(BCompressionAlgorithm* algorithm,
		ParametersType* parameters)
		:
		fAlgorithm(algorithm),
		fParameters(parameters)
	{
	}

	BCompressionAlgorithm* fAlgorithm;
	ParametersType* fParameters;
};

typedef GenericCompressionAlgorithmOwner<BDecompressionParameters>
	DecompressionAlgorithmOwner;

#endif

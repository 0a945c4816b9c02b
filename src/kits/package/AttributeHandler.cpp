/*
 * Provides the context passed to every attribute handler and the default behaviour of a handler.
 * The context carries the error output, the content handler and the policy for unknown attributes.
 * A handler that overrides nothing accepts any attribute, leaves *_handler untouched and deletes
 * itself in Delete().
 */
#include <package/kpkg/AttributeHandler.h>

namespace BPackageKit {
namespace BKPKG {
namespace BPrivate {


AttributeHandlerContext::AttributeHandlerContext(BErrorOutput* errorOutput,
	BPackageContentHandler* packageContentHandler,
	BKPKGPackageSectionID section, bool ignoreUnknownAttributes)
	:
	errorOutput(errorOutput),
	packageContentHandler(packageContentHandler),
	ignoreUnknownAttributes(ignoreUnknownAttributes),
	section(section)
{
}


void
AttributeHandlerContext::ErrorOccurred()
{
	packageContentHandler->HandleErrorOccurred();
}


status_code
AttributeHandlerContext::ReportPackageAttribute(
	const BPackageInfoAttributeValue& value)
{
	status_code status = packageContentHandler->HandlePackageAttribute(value);
	// A content handler may answer STATUS_NOT_SUPPORTED for an attribute it does not know. That
	// fails the parse unless unknown attributes are ignored.
	if (ignoreUnknownAttributes && status == STATUS_NOT_SUPPORTED)
		return STATUS_OK;
	return status;
}


AttributeHandler::AttributeHandler()
	:
	fLevel(0)
{
}


AttributeHandler::~AttributeHandler()
{
}


status_code
AttributeHandler::HandleAttribute(AttributeHandlerContext* context, uint8 id,
	const BPackageAttributeValue& value, AttributeHandler** _handler)
{
	return STATUS_OK;
}


status_code
AttributeHandler::NotifyDone(AttributeHandlerContext* context)
{
	return STATUS_OK;
}


status_code
AttributeHandler::Delete(AttributeHandlerContext* context)
{
	// The handler must come from new, and nothing may touch it after this.
	delete this;
	return STATUS_OK;
}

}	// namespace BPrivate
}	// namespace BKPKG
}	// namespace BPackageKit

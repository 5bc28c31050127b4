// Entries of the primitive dispatch table whose bodies are not built yet. No include guard:
// RPrimitiveTable.cpp defines R_NOT_BUILT(Name) and includes this file.
//
// An entry listed here binds to a stub that raises RException
// "Primitive \"Name\" is not implemented." (code kExceptionNotImplemented) when it is called.
// To give an entry its bodies: add your body files (see the top of RPrimitiveList.h), then
// delete the entry's one line below. Nothing else needs an edit.





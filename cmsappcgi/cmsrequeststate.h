/// \file
/// Everything a request may leave behind in a process, and how it goes: the
/// one list of the framework's process-wide variables, each with the reset
/// that puts it back to what a new process has. A FastCGI worker
/// (cmsappcgi/cmsappmain.h) runs ResetRequestState after every request, so
/// each request starts as the first one of a CGI process does.
///
/// Request state has one home: the application object, which is made anew
/// for every request, or the objects it owns. A module that must keep a
/// variable at namespace scope or a function-local static lists it here with
/// its reset, or, when it is no request's state (a constant table, a marker,
/// a value that lives within one call), with the reason it needs none.
/// requeststate_test compares this list with the writable data of every
/// library of the build and names any variable it lacks.
/// Single-threaded.
#ifndef CMSAPPCGI_CMSREQUESTSTATE_H
#define CMSAPPCGI_CMSREQUESTSTATE_H

/// One entry of the list: variables of one source file and their reset.
struct RequestStateEntry {
  const char* source;     ///< the source file that defines the variables: "cmsbase/cmslog.cc"
  const char* variables;  ///< their names, separated by blanks
  void (*reset)();        ///< null: no request's state, for the reason below
  const char* reason;     ///< what the reset does, or why none is needed
};

/// The list (a constant table of the module) and, in *count, its length.
const RequestStateEntry* RequestStateList(int* count);

/// Runs every reset of the list, in its order: the end of a request.
void ResetRequestState();

#endif

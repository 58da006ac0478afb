% Vantrel toolbox: exact and fast array and file functions
% Version 0.4.1 (R2018b) 04-Jan-2027
%
% Arrays
%   rangeBreach  - Find the first element of an array outside two scalar limits.
%   hasCommon    - Tell whether two arrays of one class share at least one value.
%   PackRow      - Join the contents of all cells of a cell array into one row.
%
% Files
%   StampRead    - Creation, last-access and last-write time of a file or folder.
%   StampWrite   - Set the creation, last-access or last-write time of a file or folder.
%   Absolutize   - Absolute paths from file names, with the Windows long-path prefix.
%   ChangeLength - Set or change the length of an existing file in place.
%   MoveEntry    - Rename or move a file, replacing an existing one only on request.
%
% Demo and build
%   vantrelDemo  - Show the toolbox's functions at work on small, real examples.
%   buildToolbox - Compile the toolbox's plug-ins with this host's mex command.
%
% The line "Version" above is the toolbox's one version number: the build,
% the archives and the Octave package take it from here.
%
% Copyright (c) 2026, The Vantrel toolbox developers. BSD 3-Clause licence:
% see the file LICENSE.

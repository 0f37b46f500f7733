-- Structure of the common database file "zemtacom.db", shared by all users.
--
-- The connection sends every statement that names a "ZEMTATM_" table or a
-- data table "ZEMTA_TBL00000000001x" (table ids 000000000010 to 000000000019)
-- to this file; private tables live in the user's file (zemtapri.sql).
-- The file is columns.sql followed by this text; "zemtaadmin create-db" builds it.
-- Both hold statements only (no dot-commands, no transaction), so
-- sqlite3_exec can run them too.
--
-- Types: the layer writes "text" columns as quoted literals and "number"
-- columns as bare numbers, and reads everything back as text. Number columns
-- are INTEGER so that MAX() and ORDER BY count numerically and a number that
-- arrives quoted ('3' from an update) is stored as the number 3, which still
-- joins with the other tables' COLUMN_ID.

PRAGMA user_version = 1;

-- Views over the data tables. VIEW_ID comes from the system counter of kind
-- "2" (ZEMTATM_LASTID_SYS) and is also the initial SEQNO, so SEQNO is text.
-- SQL_REAL is the view's SELECT; it may be stored between double quotes.
CREATE TABLE ZEMTATM_VIEW (
  VIEW_ID      TEXT    NOT NULL PRIMARY KEY,
  TABLE_ID     TEXT,
  VIEW_KIND    INTEGER,
  SQL_FORM     TEXT,
  SQL_REAL     TEXT,
  NOTE         TEXT,
  SEQNO        TEXT,
  REGIST_DATE  TEXT,
  UPDATE_DATE  TEXT
);

-- Columns shown by a view, for everyone. ID counts from 1 within the view
-- (largest + 1); COLSEQNO is the display order. A user's own arrangement of a
-- view is kept in ZEMTATMPR_VIEWCOLMN in the user's file.
CREATE TABLE ZEMTATM_VIEWCOLMN (
  VIEW_ID    TEXT    NOT NULL,
  ID         INTEGER NOT NULL,
  TABLE_ID   TEXT,
  COLUMN_ID  INTEGER,
  COLSEQNO   INTEGER,
  COLVIEW    TEXT,
  PRIMARY KEY (VIEW_ID, ID)
);

-- Record id counters of the common data tables: the last id issued per table
-- and column (COLUMN_ID -1 counts the record ids). LAST_ID is 12 base-36
-- characters.
CREATE TABLE ZEMTATM_LASTID (
  TABLE_ID   TEXT    NOT NULL,
  COLUMN_ID  INTEGER NOT NULL,
  LAST_ID    TEXT    NOT NULL,
  PRIMARY KEY (TABLE_ID, COLUMN_ID)
);

-- System-wide id counters, one per kind ("2": view ids).
CREATE TABLE ZEMTATM_LASTID_SYS (
  TABLE_KIND  TEXT NOT NULL PRIMARY KEY,
  LAST_ID     TEXT NOT NULL
);

-- The user directory, data table 000000000011. Every data table starts with
-- the system columns ID (the record id, 12 base-36 characters), REGIST_DATE,
-- UPDATE_DATE, UPDATE_USER_NM, UPDATE_USER_ID and SEQNO; the user columns
-- follow. ID is also the name of the user's private file "zemtapri<ID>.db"
-- and of the user's directories.
CREATE TABLE ZEMTA_TBL000000000011 (
  ID              TEXT NOT NULL PRIMARY KEY,
  REGIST_DATE     TEXT,
  UPDATE_DATE     TEXT,
  UPDATE_USER_NM  TEXT,
  UPDATE_USER_ID  TEXT,
  SEQNO           TEXT,
  COL000000001    TEXT,         -- user name
  COL000000002    TEXT UNIQUE,  -- login id, lower case, or "*" + ID when none
  COL000000004    TEXT          -- mail address
);

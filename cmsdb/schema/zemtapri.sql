-- Structure of the private database template "zemtapri.db". A user's own file
-- "zemtapri<user id>.db" is a copy of the template made when the user is
-- created or first needs it, so everything here exists in every user's file.
--
-- The connection sends every statement that names a "ZEMTATMPR_" table or a
-- data table of the private bands (table ids 000000000020 to 000000000049,
-- and ZEMTA_TBLATT00000000002x) to the user's file. The template is
-- columns.sql followed by this text, then the column metadata rows copied
-- from the common file (zemtapri-columns.sql). Statements only, as in
-- zemtacom.sql; types follow the same rule (number columns INTEGER).

PRAGMA user_version = 1;

-- The user's own arrangement of a view's columns. PRIVATE_ID is the owning
-- user's id; ID counts from 1 within the view. Updates select a row by
-- VIEW_ID and ID alone, which is unique because the file has one owner.
CREATE TABLE ZEMTATMPR_VIEWCOLMN (
  VIEW_ID     TEXT    NOT NULL,
  ID          INTEGER NOT NULL,
  TABLE_ID    TEXT,
  COLUMN_ID   INTEGER,
  COLSEQNO    INTEGER,
  COLVIEW     TEXT,
  PRIVATE_ID  TEXT    NOT NULL,
  PRIMARY KEY (VIEW_ID, ID)
);

-- Record id counters of the user's private data tables (COLUMN_ID -1 counts
-- record ids), with the owning user's id.
CREATE TABLE ZEMTATMPR_LASTID (
  TABLE_ID    TEXT    NOT NULL,
  COLUMN_ID   INTEGER NOT NULL,
  LAST_ID     TEXT    NOT NULL,
  PRIVATE_ID  TEXT    NOT NULL,
  PRIMARY KEY (TABLE_ID, COLUMN_ID)
);

-- Memos, private data table 000000000021. A private data table has the system
-- columns of every data table plus PRIVATE_ID, the owning user's id, which
-- every read, change and delete is limited to. A memo's attachment files are
-- kept below the file directory, in the record's directory (named by ID), in
-- the sub-directory COL000000003, the name of the file column.
CREATE TABLE ZEMTA_TBL000000000021 (
  ID              TEXT NOT NULL PRIMARY KEY,
  PRIVATE_ID      TEXT NOT NULL,
  REGIST_DATE     TEXT,
  UPDATE_DATE     TEXT,
  UPDATE_USER_NM  TEXT,
  UPDATE_USER_ID  TEXT,
  SEQNO           TEXT,
  COL000000001    TEXT,  -- title
  COL000000002    TEXT,  -- text
  COL000000003    TEXT   -- attachment (column type 17): the file's name
);
